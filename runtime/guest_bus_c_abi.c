/* Compiles the guest bus's interface as C: generated game code may be C. */
#include "runtime/guest_bus.h"
