// Picture and per-frame dumps, for comparing a run frame by frame with
// another emulator's: screenshots of the game picture as BMP files (one file,
// or a numbered series) and the "--framedump" series (each frame's work RAM
// with its CRC-32, and optionally the presented picture, VRAM, CGRAM and the
// PPU registers).
//
// Every writer is passive: it runs only when its switch asks for it and
// never changes emulated state. Switches, all read once under their plain
// CORVELQUIN_ names:
//
//   FRAME_BMP            path of a single screenshot
//   FRAME_BMP_FRAME      frame at which it is written once; below 0 (the
//                        default): rewritten every 60th presented picture
//   FRAME_BMP_DIR        folder of a numbered series "frame_NNNNNN.bmp"
//   FRAME_BMP_START/END  frames of the series (0 .. 2,147,483,647)
//   FRAME_BMP_STEP       frames between files (60; below 1 counts as 60)
//   FRAMEDUMP_PIXELS     exactly "1": framedump pictures (and video memory)
//   FRAMEDUMP_START/END  framedump frames (unsigned; decimal, 0x hex or
//                        leading-0 octal; 0 .. 4,294,967,295)
//   FRAMEDUMP_VIDEO      exactly "1" (with PIXELS): VRAM, CGRAM and PPU files
//
// Frames count guest frames from 0: the picture presented after the first
// guest frame is frame 0, as in the framedump's file names.
//
// Multi-byte values are little-endian; pixels are the host frame's 32-bit
// 0x00RRGGBB words, stored as bytes B, G, R, X. Main thread only.
#pragma once
#include <cstdint>

struct Ppu;

// A 32-bit BMP (54-byte header, rows top first, 4 bytes a pixel) of a
// width x height picture whose rows follow each other. Does nothing when the
// file cannot be created (reported on standard error).
void bmp_write_32(const char* path, const uint32_t* pixels, int width, int height);

// The main loop's frame count (frames run so far), for the screenshot
// switches: the presented picture is frame count - 1.
void frame_dump_publish_frame(uint32_t frames_run);

// The presenter's default composition: copies the host frame (src, rows
// src_pitch bytes apart) into dst, then writes the screenshots the FRAME_BMP
// switches ask for. A series frame that was never presented (turbo shows one
// frame in 16) gets no file: the picture shown is written under its own
// number and the frames passed over are reported, so every file holds the
// frame its name says.
void frame_bmp_dump(uint32_t* dst, int dst_pitch, const uint32_t* src, int src_pitch, int w, int h);

// "--framedump FOLDER": reads the FRAMEDUMP switches, creates the folder
// (one level) and observes every guest frame from then on. A folder name of
// 512 characters or more is refused with a message (false).
bool framedump_setup(const char* folder);
// True between a successful setup and framedump_reset.
bool framedump_active(void);
// The runtime's frame observer: "frame_NNNNNN.json" and
// "frame_NNNNNN_wram.bin" (131,072 bytes) for frames in START..END.
void framedump_wram(uint32_t frame, uint8_t* wram);
// {"frame", "wram_size": 131072, "crc32_wram": "0x%08X"} with the CRC-32 of
// the 131,072 bytes at `wram`. False when the file was not written whole.
bool framedump_write_json(const char* path, uint32_t frame, const uint8_t* wram);
// With PIXELS: the picture as presented, "frame_NNNNNN.bmp". Refused for a
// null picture, a size of 0 or above 16,384, or a pitch below 4 x width.
void framedump_frame_bmp(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);
// With PIXELS and VIDEO: "frame_NNNNNN_vram.bin" (65,536 bytes),
// "_cgram.bin" (512 bytes) and "_ppu.json" (one line of registers).
void framedump_video_memory(uint32_t frame, const Ppu* ppu);
// The presenter's per-present dumps (its frame_dumps link): both of the above
// for the console's PPU.
void framedump_presented(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);

// Back to the start-of-process state (tests): switches unread, series and
// counters restarted, the framedump off (and the frame observer removed).
void frame_dump_reset(void);
