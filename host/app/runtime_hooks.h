// The host's side of the runtime's hook record.
#pragma once

// Points the runtime's hooks at the host's audio output, sample mixer,
// run-ahead and the mod runtime's entries. Idempotent; the desktop main and
// the headless runner call it before the console is built.
void host_install_runtime_hooks(void);
