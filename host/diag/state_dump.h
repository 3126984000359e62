// The one-shot state dump an input script asks for ("dump NAME"): what the
// console holds at that moment, as files named folder/NAME + suffix:
//
//   .fb.bgrx    the picture, 256 columns a row, 4 bytes a pixel (B, G, R, X)
//   .fb.bmp     the same 256 columns as a 24-bit BMP (rows bottom first)
//   .wram.bin   131,072 bytes of work RAM (bank $7E, then $7F)
//   .vram.bin   32,768 VRAM words      } with a PPU
//   .cgram.bin  256 CGRAM words        }
//   .oam.bin    544 bytes of OAM       }
//   .sram.bin   the cartridge's battery RAM, when it has one
//   .regs.json  PPU registers, the last HDMAEN and the eight DMA channels
//   .ppuw.tsv   the frame's PPU register writes from the PPU journal
//   .dma.tsv    DMA events (none are recorded: the header alone)
//   .gsu.tsv    SuperFX runs (with a SuperFX cartridge)
//   .apu.tsv    the CPU/SPC700 port events still held by the APU telemetry
//   .info.json  frame, picture height, layer mask, SRAM size, clock, position
//
// Multi-byte values are little-endian. The name must pass dump_name_ok, so a
// script can only name files inside the dump folder. Main thread only; the
// port-event copy takes the emulation lock itself.
#pragma once
#include <cstdint>
#include <cstdio>

// Writes every file above. `frame` is the host frame (null: no picture),
// rows `pitch` bytes apart; the 256 console columns start at `first_column`
// (the widescreen margin). The folder is created (one level) when it is not
// empty. Returns 0, or -1 when the name was refused or any file failed
// (each failure is reported on standard error).
int state_dump(const char* folder, const char* prefix, const uint32_t* frame, int pitch, int first_column,
               int height, uint32_t frame_no);

// Opens folder + "/" + prefix + suffix ("/" only with a non-empty folder).
// Null, after "state_dump: cannot open '%s'\n", when it does not open; null,
// after its own message, when the name would pass 1,023 characters.
FILE* state_dump_open(const char* folder, const char* prefix, const char* suffix, const char* mode);
// ".fb.bgrx" and ".fb.bmp"; 0 or -1.
int state_dump_framebuffer(const char* folder, const char* prefix, const uint32_t* frame, int pitch,
                           int first_column, int height);
// ".regs.json" (empty without a PPU); 0 or -1.
int state_dump_registers(const char* folder, const char* prefix, uint32_t frame_no);
