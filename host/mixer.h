// The host's sample mixer: sample voices mixed over the console's audio.
#pragma once

// Under the emulation lock: every voice idle.
void mixer_stop_all(void);
