/*
 * Writes a named snapshot of the console's state into a folder: the picture as raw BGRX and as a
 * 24-bit BMP, work RAM, VRAM, CGRAM, OAM and save RAM as binary files, and the PPU and DMA
 * registers, the frame's PPU writes and DMA events, coprocessor runs, audio-port events and a
 * summary as text. state_dump checks the name, creates the folder, then calls each writer in turn;
 * a writer that fails marks the result -1, but the others still run. Every file goes through
 * state_dump_open, which builds folder/prefix+suffix and refuses names that would not fit.
 */
#include "host/diag/state_dump.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/apustats.h"
#include "base/host_services.h"
#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "core/snes.h"
#include "core/chips/superfx/superfx.h"
#include "host/diag/dump_files.h"
#include "runtime/game_side.h"

namespace {

constexpr int kConsoleColumns = 256;
// The per-frame queries below are given room for at most this many rows.
constexpr uint32_t kMaxJournalRows = 65536;  // PPU writes of one frame
constexpr uint32_t kMaxDmaRows = 65536;
constexpr uint32_t kMaxGsuRows = 4096;
// Appended to a header line when the query reports truncation, so a reader knows the frame's rows
// are incomplete.
constexpr const char kLostPart[] = "\t(ring evicted part of this frame)";

// A whole file of bytes; 0 or -1.
int write_binary(const char* folder, const char* prefix, const char* suffix, const void* bytes, size_t size) {
  FILE* f = state_dump_open(folder, prefix, suffix, "wbe");
  if (!f) return -1;
  const bool ok = dump_write(f, bytes, size);
  // The file is closed even after a short write, and a failed close counts as a failure too, since
  // buffered bytes are flushed there.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "state_dump: short write to %s%s\n", prefix, suffix);
    return -1;
  }
  return 0;
}

int write_words(const char* folder, const char* prefix, const char* suffix, const uint16_t* words, size_t count) {
  // Packed through put_le16 so the file is little-endian on any host: word 0x1234 becomes bytes 34
  // 12.
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) put_le16(&bytes[2 * i], words[i]);
  return write_binary(folder, prefix, suffix, bytes.data(), bytes.size());
}

// Closes a text file; 0, or -1 when a write or the close failed.
int close_text(FILE* f, bool ok, const char* prefix, const char* suffix) {
  // ferror catches any fprintf that failed along the way, since the writers do not check each
  // call.
  ok = !std::ferror(f) && ok;
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "state_dump: short write to %s%s\n", prefix, suffix);
    return -1;
  }
  return 0;
}

const char* source_name(uint8_t source) {
  switch (source) {
    case PPU_SOURCE_CPU: return "cpu";
    case PPU_SOURCE_DMA: return "dma";
    case PPU_SOURCE_HDMA: return "hdma";
    case PPU_SOURCE_REPLAY: return "replay";
    default: return "?";
  }
}

int write_ppu_writes(const char* folder, const char* prefix, uint32_t frame_no) {
  FILE* f = state_dump_open(folder, prefix, ".ppuw.tsv", "we");
  if (!f) return -1;
  std::vector<PpuJournalEntry> rows(kMaxJournalRows);
  int truncated = 0;
  // The frame number is passed to the query as signed; truncated comes back set when the frame's
  // rows were not all kept.
  const uint32_t n = ppu_journal_query(int32_t(frame_no), rows.data(), kMaxJournalRows, &truncated);
  std::fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", truncated ? kLostPart : "");
  for (uint32_t i = 0; i < n; ++i) {
    const PpuJournalEntry& e = rows[i];
    std::fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", e.frame, e.line, e.address, e.value, source_name(e.source));
  }
  return close_text(f, true, prefix, ".ppuw.tsv");
}

int write_dma_events(const char* folder, const char* prefix, uint32_t frame_no) {
  FILE* f = state_dump_open(folder, prefix, ".dma.tsv", "we");
  if (!f) return -1;
  std::vector<DmaEventRow> rows(kMaxDmaRows);
  bool truncated = false;
  const uint32_t n = dma_events_query(int32_t(frame_no), rows.data(), kMaxDmaRows, &truncated);
  std::fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", truncated ? kLostPart : "");
  for (uint32_t i = 0; i < n; ++i) {
    const DmaEventRow& r = rows[i];
    // The B-bus register is printed with its 21 prefix, so b_reg 0x18 shows as 2118, and the
    // source as bank:address.
    std::fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", r.frame, r.line, r.raster ? "raster" : "cpu",
                 r.channel, r.b_to_a ? "B2A" : "A2B", r.source_bank, r.source, r.b_reg, r.dest, r.size);
  }
  return close_text(f, true, prefix, ".dma.tsv");
}

int write_gsu_runs(const char* folder, const char* prefix) {
  FILE* f = state_dump_open(folder, prefix, ".gsu.tsv", "we");
  if (!f) return -1;
  std::vector<GsuGoEntry> runs(kMaxGsuRows);
  const uint32_t n = gsu_trace_copy(runs.data(), kMaxGsuRows);
  std::fputs("# start_master\tstop_master\tclocks\tpc24\n", f);
  for (uint32_t i = 0; i < n; ++i) {
    const GsuGoEntry& r = runs[i];
    // A run with no stop time yet prints -1 clocks instead of a difference from 0.
    const long long clocks = r.stop_time ? static_cast<long long>(r.stop_time - r.go_time) : -1;
    std::fprintf(f, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(r.go_time),
                 static_cast<unsigned long long>(r.stop_time), clocks, r.pc24);
  }
  return close_text(f, true, prefix, ".gsu.tsv");
}

int write_port_events(const char* folder, const char* prefix) {
  // The event copy lives on the heap; nothrow new returns null on failure, which is reported here
  // instead of throwing.
  auto* events = new (std::nothrow) ApuPortEvent[APUSTATS_EVENT_RING];
  if (!events) {
    std::fputs("state_dump: cannot allocate audio-port snapshot\n", stderr);
    return -1;
  }
  uint64_t first = 0, total = 0;
  const uint32_t n = apustats_copy_events(0, APUSTATS_EVENT_RING, events, &first, &total);
  FILE* f = state_dump_open(folder, prefix, ".apu.tsv", "we");
  int result = -1;
  if (f) {
    std::fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", f);
    for (uint32_t i = 0; i < n; ++i) {
      const ApuPortEvent& e = events[i];
      std::fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, e.scanline, e.hclock, apustats_event_name(e.kind),
                   e.port, e.value, static_cast<unsigned long long>(e.sample));
    }
    result = close_text(f, true, prefix, ".apu.tsv");
  }
  // Reached on every path after the allocation, whether or not the file opened, so the copy is
  // always freed.
  delete[] events;
  return result;
}

int write_info(const char* folder, const char* prefix, uint32_t frame_no, int height, uint32_t sram_size) {
  FILE* f = state_dump_open(folder, prefix, ".info.json", "we");
  if (!f) return -1;
  // vpos and hpos print 0 when no console is attached.
  std::fprintf(f,
               "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
               "\"corvelquin\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, "
               "\"hpos\": %u}\n",
               frame_no, height, unsigned(ppu_layer_mask), sram_size,
               static_cast<unsigned long long>(g_cpu_state.master_clock), g_snes ? unsigned(g_snes->vpos) : 0u,
               g_snes ? unsigned(g_snes->hpos) : 0u);
  return close_text(f, true, prefix, ".info.json");
}

}  // namespace

FILE* state_dump_open(const char* folder, const char* prefix, const char* suffix, const char* mode) {
  char path[DUMP_PATH_MAX];
  // Joining refuses rather than cuts, so an overlong name is reported here and no file under a
  // shortened name is created.
  if (!dump_join_path(path, sizeof path, folder, prefix, suffix)) {
    std::fprintf(stderr, "state_dump: the file name of %s%s in '%s' would pass %zu characters\n", prefix, suffix,
                 folder ? folder : "", DUMP_PATH_MAX - 1);
    return nullptr;
  }
  FILE* f = std::fopen(path, mode);
  if (!f) std::fprintf(stderr, "state_dump: cannot open '%s'\n", path);
  return f;
}

int state_dump_framebuffer(const char* folder, const char* prefix, const uint32_t* frame, int pitch,
                           int first_column, int height) {
  if (!frame || height <= 0) return 0;
  // Each row must hold 256 pixels from first_column on: first_column 8 needs a pitch of at least
  // 1,056 bytes. The product is taken in 64 bits.
  if (first_column < 0 || int64_t(pitch) < int64_t(first_column + kConsoleColumns) * 4) {
    std::fprintf(stderr, "state_dump: the picture has no 256 columns from column %d (pitch %d)\n", first_column,
                 pitch);
    return -1;
  }
  // Rows lie pitch bytes apart, so the address is computed in bytes and then offset by
  // first_column pixels.
  auto row_of = [&](int y) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(frame) + int64_t(y) * pitch) +
           first_column;
  };
  int result = 0;
  // One 1,024-byte buffer serves both files: 256 x 4 bytes for BGRX rows and 256 x 3 for BMP rows.
  uint8_t* row = static_cast<uint8_t*>(std::malloc(kConsoleColumns * 4));
  if (!row) return -1;

  if (FILE* f = state_dump_open(folder, prefix, ".fb.bgrx", "wbe")) {
    bool ok = true;
    for (int y = 0; ok && y < height; ++y) {
      const uint32_t* src = row_of(y);
      for (int x = 0; x < kConsoleColumns; ++x) put_le32(row + 4 * x, src[x]);
      ok = dump_write(f, row, kConsoleColumns * 4);
    }
    // A failure here still lets the BMP below be written; the result marks the picture incomplete.
    if (std::fclose(f) != 0 || !ok) result = -1;
  } else {
    result = -1;
  }

  if (FILE* f = state_dump_open(folder, prefix, ".fb.bmp", "wbe")) {
    uint8_t header[BMP_HEADER_BYTES];
    // A positive height makes this BMP bottom row first, hence the loop from height - 1 down to 0.
    // Rows of 256 x 3 = 768 bytes are already a multiple of 4, so no padding is needed.
    bmp_header(header, kConsoleColumns, height, 24);
    bool ok = dump_write(f, header, sizeof header);
    for (int y = height - 1; ok && y >= 0; --y) {  // bottom row first
      const uint32_t* src = row_of(y);
      for (int x = 0; x < kConsoleColumns; ++x) {
        // Bytes B, G, R from each 0x00RRGGBB word; the unused top byte is dropped.
        row[3 * x] = uint8_t(src[x]);
        row[3 * x + 1] = uint8_t(src[x] >> 8);
        row[3 * x + 2] = uint8_t(src[x] >> 16);
      }
      ok = dump_write(f, row, kConsoleColumns * 3);
    }
    if (std::fclose(f) != 0 || !ok) result = -1;
  } else {
    result = -1;
  }
  std::free(row);
  if (result != 0) std::fprintf(stderr, "state_dump: the picture of %s is incomplete\n", prefix);
  return result;
}

int state_dump_registers(const char* folder, const char* prefix, uint32_t frame_no) {
  FILE* f = state_dump_open(folder, prefix, ".regs.json", "we");
  if (!f) return -1;
  const Ppu* ppu = g_ppu;
  // Without a PPU the file is left empty but still counts as written.
  if (!ppu) return close_text(f, true, prefix, ".regs.json");
  const PpuRegisters& r = ppu->regs;
  std::fprintf(f, "{\n  \"frame\": %u,\n", frame_no);
  std::fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel, r.bgmode,
               r.mosaic);
  std::fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
               r.bg_nba);
  std::fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.bg_hofs[0], r.bg_hofs[1],
               r.bg_hofs[2], r.bg_hofs[3], r.bg_vofs[0], r.bg_vofs[1], r.bg_vofs[2], r.bg_vofs[3]);
  std::fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
               r.setini, r.m7a, r.m7b, r.m7c, r.m7d, r.m7x, r.m7y, r.m7hofs, r.m7vofs);
  std::fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_color, r.window_sel,
               r.window_logic);
  std::fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
  std::fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
  std::fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
  std::fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", snes_last_hdmaen());
  // Without a console all eight channels print zeroed values, so the JSON keeps its shape.
  const Dma* dma = g_snes ? g_snes->dma : nullptr;
  for (int ch = 0; ch < 8; ++ch) {
    const DmaChannel c = dma ? dma->channels[ch] : DmaChannel{};
    // The comma after every channel but the last keeps the array valid JSON.
    std::fprintf(f,
                 "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, "
                 "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                 ch, c.mode, c.indirect, c.from_b, c.b_address, c.a_bank, c.a_address, c.indirect_bank, c.size,
                 c.hdma_enabled, ch < 7 ? "," : "");
  }
  std::fputs("  ]\n}\n", f);
  return close_text(f, true, prefix, ".regs.json");
}

int state_dump(const char* folder, const char* prefix, const uint32_t* frame, int pitch, int first_column,
               int height, uint32_t frame_no) {
  // The name comes from an input script, so it is checked before any path is built.
  if (!dump_name_ok(prefix)) {
    std::fprintf(stderr,
                 "state_dump: refusing the dump name '%s': use letters, digits, '.', '_' and '-' only, without '..'\n",
                 prefix ? prefix : "");
    return -1;
  }
  folder = folder ? folder : "";
  // A folder that could not be made shows up below, when its files fail to open.
  if (*folder) host_mkdir(folder);
  int result = 0;
  // The picture is optional: without one the BGRX and BMP files are skipped, and the summary
  // records height 0.
  const bool picture = frame && height > 0;
  if (picture && state_dump_framebuffer(folder, prefix, frame, pitch, first_column, height) != 0) result = -1;
  // The console's own work RAM when there is one, otherwise the global WRAM.
  const uint8_t* wram = g_snes && g_snes->wram ? g_snes->wram : WRAM;
  if (write_binary(folder, prefix, ".wram.bin", wram, WRAM_SIZE) != 0) result = -1;
  if (const Ppu* ppu = g_ppu) {
    if (write_words(folder, prefix, ".vram.bin", ppu->vram, PPU_VRAM_WORDS) != 0) result = -1;
    if (write_words(folder, prefix, ".cgram.bin", ppu->cgram, 256) != 0) result = -1;
    if (write_binary(folder, prefix, ".oam.bin", ppu->oam, PPU_OAM_BYTES) != 0) result = -1;
  }
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  // A cart without save RAM gets no .sram.bin file and sram_size 0 in the summary.
  const uint32_t sram_size = cart && cart->sram ? cart->sram_size : 0;
  if (sram_size && write_binary(folder, prefix, ".sram.bin", cart->sram, sram_size) != 0) result = -1;
  if (state_dump_registers(folder, prefix, frame_no) != 0) result = -1;
  if (write_ppu_writes(folder, prefix, frame_no) != 0) result = -1;
  if (write_dma_events(folder, prefix, frame_no) != 0) result = -1;
  // Coprocessor runs are written only for carts that have one.
  if (cart && cart->gsu && write_gsu_runs(folder, prefix) != 0) result = -1;
  if (write_port_events(folder, prefix) != 0) result = -1;
  if (write_info(folder, prefix, frame_no, picture ? height : 0, sram_size) != 0) result = -1;
  return result;
}
