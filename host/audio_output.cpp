// Placeholder: the audio output arrives with its own module. Until then it
// keeps no resampler state to restart.
#include "host/audio_output.h"

void audio_output_restart(void) {}
