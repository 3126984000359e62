// Placeholder: the sample mixer arrives with the audio output. Until then no
// voice ever plays, so there is nothing to stop.
#include "host/mixer.h"

void mixer_stop_all(void) {}
