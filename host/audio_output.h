// Audio output: turns S-DSP ring frames into the device's output blocks.
#pragma once

// Back to the restart values after a console reset or a state load: priming,
// phase 0, fade-in armed, a full fade-out pending, the measured ring fill
// forgotten. The caller holds the emulation lock.
void audio_output_restart(void);
