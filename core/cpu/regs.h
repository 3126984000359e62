// CpuRegs: the console's 65816 register record. The interpreter core keeps
// its registers in the same order, and the save state moves this record as
// one 24-byte block, so the layout is pinned. C-compatible.
#pragma once
#include <stdint.h>

typedef struct CpuRegs {
  uint16_t a, x, y, s, pc, d;  // bytes 0-11
  uint8_t pb, db;              // bytes 12-13
  // One byte per flag, each 0 or 1, in save-state order.
  uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_d, flag_x, flag_m, flag_e;
  uint8_t spare;  // kept across snes_cpu_reset
} CpuRegs;

#ifdef __cplusplus
static_assert(sizeof(CpuRegs) == 24, "CpuRegs is a 24-byte save-state block");
static_assert(__builtin_offsetof(CpuRegs, pb) == 12 && __builtin_offsetof(CpuRegs, flag_c) == 14 &&
                  __builtin_offsetof(CpuRegs, flag_e) == 22 && __builtin_offsetof(CpuRegs, spare) == 23,
              "CpuRegs field offsets are part of the save-state layout");
#else
_Static_assert(sizeof(CpuRegs) == 24, "CpuRegs is a 24-byte save-state block");
#endif
