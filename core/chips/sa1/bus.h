// Sa1 bus: the SA-1 CPU's own bus, which a game side supplies with the Sa1
// record (the board reads the registers it keeps). Every register it owns
// lives in the record's SA-1-side bytes, so the SA-1 save block carries it.
//
// SA-1 memory map (banks $00-$3F and $80-$BF):
//   $0000-$07FF, $3000-$37FF  I-RAM
//   $2200-$225F               SA-1-side register writes, $2300-$230E reads
//   $6000-$7FFF               BW-RAM block (BMAP bits 0-4), or with BMAP bit 7
//                             the bitmap view block (BMAP bits 0-6)
//   $8000-$FFFF               ROM through the super-MMC; in bank $00/$80 the
//                             NMI, IRQ and reset vectors read CNV, CIV, CRV
// Banks $40-$4F are BW-RAM, $60-$6F the bitmap view of BW-RAM (BBF: 4 or 2
// bits per pixel, one pixel a byte), $C0-$FF ROM. The rest reads 0.
//
// Registers: SCNT, CIE, CIC (clears the pending bytes), SNV, SIV, TMC, CTR,
// HCNT, VCNT, BMAP, CBWE, DCNT, CDMA/SDA/DDA (to the board), DTC, BBF, the
// arithmetic unit (MCNT, MA, MB -> MR, OF: signed multiply, signed-by-
// unsigned divide with a non-negative remainder, 40-bit multiply-accumulate)
// and the variable-length bit reads (VBD, VDA -> VDP). Left out: I-RAM and
// BW-RAM write protection on this side, type-2 character conversion (BRF).
#pragma once
#include <cstdint>

#include "core/chips/sa1/sa1.h"

// SA-1-side bytes of Sa1::regs this bus uses (70-111 are the side's own).
enum Sa1BusReg : uint8_t {
  SA1_BUS_BBF = 70,    // BBF ($223F) bit 7: the bitmap view has 2 bits per pixel (else 4)
  SA1_BUS_MCNT = 71,   // MCNT ($2250) bits 0-1: 0 multiply, 1 divide, 2-3 cumulative sum
  SA1_BUS_MA = 72,     // MA ($2251/2): multiplicand or dividend, signed
  SA1_BUS_MB = 74,     // MB ($2253/4): multiplier (signed) or divisor (unsigned); $2254 starts
  SA1_BUS_MR = 76,     // MR ($2306-$230A): 40-bit result
  SA1_BUS_OF = 81,     // OF ($230B) bit 7: the cumulative sum overflowed 40 bits
  SA1_BUS_VDA = 82,    // VDA ($2259-$225B): variable-length read address, 24 bits
  SA1_BUS_VBIT = 85,   // bit position within the byte at VDA, 0-7
  SA1_BUS_VAUTO = 86,  // VBD ($2258) bit 7: reading $230D advances the position
  // SA1_SIDE_VARLEN_WIDTH (106): VBD bits 0-3 as a width of 1-16 bits
};

// Points the CPU's callbacks at the bus and makes it the board's CPU
// (sa1->cpu = cpu). Call sa1_reset afterwards for the power-on state.
void sa1_bus_attach(Sa1* sa1, Cpu* cpu);

// The callbacks themselves (ctx is the Sa1 record).
uint8_t sa1_bus_read(void* ctx, uint32_t address);
void sa1_bus_write(void* ctx, uint32_t address, uint8_t value);
