#include "host/saves/savestate.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksums.h"
#include "base/emu_lock.h"
#include "base/host_log.h"
#include "base/save_stream.h"
#include "base/text_util.h"
#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/apu/dsp.h"
#include "core/ppu/ppu.h"
#include "core/ppu/tracker.h"
#include "core/snes.h"
#include "host/app/working_folder.h"
#include "host/audio/audio_output.h"
#include "host/audio/mixer.h"
#include "host/video/osd.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"

static_assert(std::endian::native == std::endian::little, "images are stored in host byte order");
static_assert(SAVESTATE_VERSION == SNES_STATE_VERSION, "the file version is the console's layout version");

namespace {

constexpr uint64_t kHeaderBytes = 8;  // magic and version
constexpr uint8_t kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};
constexpr uint64_t kGuardIdBytes = 32;
constexpr uint64_t kGuardIdAt = 16;
constexpr uint64_t kGuardCrcBytes = 4;
// The older DMA block (216 bytes) is recognised by the PPU block's tag right
// behind it: "PPU0" and its payload length.
constexpr uint64_t kOldDmaBlockBytes = 216;
constexpr uint32_t kThumbMagic = 0x42485453;  // "STHB"

bool g_preserve_audio;            // set only around snapshot loads
DspRingSnapshot g_ring_aside;     // the output ring across a load that preserves audio
char g_folder[SAVESTATE_PATH_MAX - 16] = "saves";  // room left for "/<prefix>20.sav"
SaveRomIdentity g_rom;            // the ROM playing, when g_rom_known
bool g_rom_known;
constexpr uint8_t kRomRecordMagic[8] = {'S', 'L', 'R', 'O', 'M', 'I', 'D', 0x01};
constexpr uint64_t kRomRecordTitleAt = 44;

const GameInfo* game(void) { return recomp_game_info(); }

bool gate_allows(const GameInfo* g) { return !g || !g->state_gate || g->state_gate(); }

// Every record snes_serialize walks (the cartridge is optional).
bool console_attached(const Snes* s) {
  return s && s->cpu_regs && s->apu && s->apu->dsp && s->apu->spc && s->ppu && s->dma && s->wram;
}

const char* current_magic(void) {
  const Snes* s = g_snes;
  return s && s->cart && s->cart->dsp1 ? "SLP1" : "SLTR";
}

uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

uint32_t get_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

uint64_t load_u64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Under the lock: the header, the console's blocks and the game side's
// block, in the current layout.
void write_machine(SaveStream* s, const GameInfo* g) {
  uint8_t header[kHeaderBytes];
  std::memcpy(header, current_magic(), 4);
  const uint32_t version = SAVESTATE_VERSION;
  std::memcpy(header + 4, &version, 4);
  stream_bytes(s, header, sizeof header);
  snes_set_state_version(SAVESTATE_VERSION);
  snes_serialize(g_snes, s);
  if (g && g->state_write) g->state_write(s);
}

// Under the lock, with the gate and the id already checked. `id` is null
// for an unguarded image.
uint64_t build_image(uint8_t* buffer, uint64_t capacity, const char* id) {
  const uint64_t room = id ? STATE_GUARD_HEAD_BYTES : 0;
  if (buffer && capacity < room) return 0;
  if (!console_attached(g_snes)) return 0;
  SaveStream s = buffer ? save_stream_builder(buffer, capacity, room) : save_stream_sizer(room);
  host_emulation_lock();
  write_machine(&s, game());
  host_emulation_unlock();
  if (s.failed) return 0;
  return id ? state_guard_wrap(buffer, capacity, s.position - room, id) : s.position;
}

// The usable guard id, null for none; false when the title's id is unusable.
bool title_guard_id(const GameInfo* g, const char** id) {
  *id = g && g->guard_id ? g->guard_id() : nullptr;
  return !*id || state_guard_id_ok(*id);
}

// A whole image in fresh memory (std::free it) behind `head` bytes left for
// the caller; false when it could not be built. *size counts the head.
bool build_image_alloc(uint64_t head, uint8_t** out, uint64_t* size) {
  *out = nullptr;
  *size = 0;
  const char* id;
  if (!title_guard_id(game(), &id)) return false;
  // One lock hold for sizing and building, so the two agree.
  host_emulation_lock();
  const uint64_t need = build_image(nullptr, 0, id);
  uint8_t* buffer = need ? static_cast<uint8_t*>(std::malloc(head + need)) : nullptr;
  const uint64_t got = buffer ? build_image(buffer + head, need, id) : 0;
  host_emulation_unlock();
  if (got == 0) {
    std::free(buffer);
    return false;
  }
  *out = buffer;
  *size = head + got;
  return true;
}

// The record of the ROM playing, in front of a state file's image.
void put_rom_record(uint8_t* out) {
  std::memcpy(out, kRomRecordMagic, sizeof kRomRecordMagic);
  put_le32(out + 8, g_rom.crc32);
  std::memcpy(out + 12, g_rom.sha256, sizeof g_rom.sha256);
  std::memset(out + kRomRecordTitleAt, 0, SAVESTATE_ROM_TITLE_MAX);
  std::memcpy(out + kRomRecordTitleAt, g_rom.title, strnlen(g_rom.title, SAVESTATE_ROM_TITLE_MAX));
}

// ---- Loading -----------------------------------------------------------

// The PPU block's leading 8 bytes: its magic and payload length. Layouts
// old enough for the 216-byte DMA block always have "PPU0".
bool ppu_tag_at(SaveStream* s, uint64_t offset, bool old_only) {
  uint32_t tag[2];
  if (!s->peek(s, offset, tag, sizeof tag)) return false;
  return old_only ? tag[0] == PPU_STATE_MAGIC && tag[1] == PPU_STATE_PAYLOAD : ppu_state_header_known(tag[0], tag[1]);
}

// Proves the console's blocks parse, without touching the live machine: the
// scratch console has private register and DMA records, and a dry-run stream
// never stores into any field it walks. Sets the state version; the caller
// puts it back.
bool dry_run(const uint8_t* payload, uint64_t length, uint32_t version) {
  Snes scratch = *g_snes;
  CpuRegs regs = *g_snes->cpu_regs;
  Dma dma = *g_snes->dma;
  scratch.cpu_regs = &regs;
  scratch.dma = &dma;
  snes_set_state_version(version);

  // The leading blocks first: a stream that does not reach the PPU block's
  // tag right behind the DMA block is not a console state of this layout.
  SaveStream s = save_stream_dry_run(payload, length, kHeaderBytes);
  snes_cpu_serialize(scratch.cpu_regs, &s);
  apu_serialize(scratch.apu, &s);
  if (version <= 7 && ppu_tag_at(&s, kOldDmaBlockBytes, true)) {
    uint8_t skipped[kOldDmaBlockBytes];
    stream_bytes(&s, skipped, sizeof skipped);
  } else {
    dma_serialize(scratch.dma, &s);
  }
  if (s.failed || !ppu_tag_at(&s, 0, false)) return false;

  s = save_stream_dry_run(payload, length, kHeaderBytes);
  snes_serialize(&scratch, &s);
  return !s.failed;
}

// What a console load may change outside the blocks it reads, kept so a
// failed load can be undone exactly.
struct LiveExtras {
  uint8_t flag_e;        // a save walk leaves emulation mode
  uint8_t hdma_pending;  // an older layout's load drops pending HDMA channels
  int32_t vram_write_count, oam_write_count;  // a load counts as a write
};

// The live machine as an image of the current layout, taken under the lock
// right before a real load, into a buffer kept for the next load (run-ahead
// loads every frame).
struct LiveBackup {
  uint64_t size;
  LiveExtras extras;
};
uint8_t* g_backup;          // grows, never shrinks
uint64_t g_backup_capacity;

bool take_backup(LiveBackup* b, const GameInfo* g) {
  Snes* s = g_snes;
  b->extras = {s->cpu_regs->flag_e, dma_hdma_pending_mask(s->dma), s->ppu->vram_write_count,
               s->ppu->oam_write_count};
  SaveStream out = save_stream_builder(g_backup, g_backup_capacity, 0);
  if (g_backup) write_machine(&out, g);
  if (!g_backup || out.failed) {
    SaveStream sizer = save_stream_sizer(0);
    write_machine(&sizer, g);
    uint8_t* grown = sizer.failed ? nullptr : static_cast<uint8_t*>(std::realloc(g_backup, sizer.position));
    if (grown) {
      g_backup = grown;
      g_backup_capacity = sizer.position;
      out = save_stream_builder(g_backup, g_backup_capacity, 0);
      write_machine(&out, g);
    }
    if (!grown) out.failed = 1;
  }
  s->cpu_regs->flag_e = b->extras.flag_e;
  b->size = out.position;
  return !out.failed;
}

void restore_backup(const LiveBackup* b, const GameInfo* g) {
  Snes* s = g_snes;
  SaveStream in = save_stream_loader(g_backup, b->size, kHeaderBytes);
  snes_set_state_version(SAVESTATE_VERSION);
  snes_serialize(s, &in);
  if (g && g->state_read && in.position < b->size) g->state_read(&in, int(SAVESTATE_VERSION));
  if (in.failed) host_log("savestate: the machine could not be put back after a failed load");
  s->cpu_regs->flag_e = b->extras.flag_e;
  dma_set_hdma_pending_mask(s->dma, b->extras.hdma_pending);
  s->ppu->vram_write_count = b->extras.vram_write_count;
  s->ppu->oam_write_count = b->extras.oam_write_count;
}

// What a load does with the S-DSP's output ring. The image holds the ring
// with its counters as they were at the save: the frames the host had not
// played yet then, 70 ms and more of sound from before the saved instant.
enum class RingOnLoad {
  kFromImage,      // rewind: the image's ring and counters, as loaded
  kDropUnplayed,   // a state file: nothing of it is played; the first sound is the state's own
};

// Everything of the load after the gate: checks, dry run, real load with the
// backup, the post-load steps. Snapshot loads (preserve-audio) keep the live
// ring whatever `ring` says.
bool load_image(const uint8_t* image, uint64_t size, const GameInfo* g, RingOnLoad ring) {
  const char* id = g && g->guard_id ? g->guard_id() : nullptr;
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  recomp_refuse_state(nullptr);
  if (!state_guard_unwrap(image, size, id, &payload, &length) || !payload || length < kHeaderBytes) return false;
  if (!console_attached(g_snes)) return false;
  if (std::memcmp(payload, current_magic(), 4) != 0) {
    // The other magic of the two: the state and this game disagree on the DSP-1.
    const char* other = std::strcmp(current_magic(), "SLP1") == 0 ? "SLTR" : "SLP1";
    if (std::memcmp(payload, other, 4) == 0)
      recomp_refuse_state(std::strcmp(other, "SLP1") == 0 ? "it was saved on a cartridge with a DSP-1"
                                                          : "it was saved on a cartridge without a DSP-1");
    return false;
  }
  const uint32_t version = load_u32(payload + 4);
  if (version < SAVESTATE_OLDEST_VERSION || version > SAVESTATE_VERSION) return false;
  if (g && int64_t(version) < int64_t(g->min_state_version)) return false;
  if (g && g->state_validate && !g->state_validate(payload, size_t(length))) return false;

  host_emulation_lock();
  const uint32_t remembered = snes_state_version();
  const bool parses = dry_run(payload, length, version);
  snes_set_state_version(remembered);
  LiveBackup backup{};
  if (!parses || !take_backup(&backup, g)) {
    snes_set_state_version(remembered);
    host_emulation_unlock();
    return false;
  }
  Dsp* dsp = g_snes->apu->dsp;
  const bool preserve = g_preserve_audio;
  if (preserve) dsp_ring_capture(dsp, &g_ring_aside);

  SaveStream in = save_stream_loader(payload, length, kHeaderBytes);
  snes_set_state_version(version);  // stays until the next save or load sets it
  snes_serialize(g_snes, &in);
  if (g && g->state_read && !in.failed && in.position < length) g->state_read(&in, int(version));
  const bool loaded = !in.failed;
  if (!loaded) {
    restore_backup(&backup, g);
    snes_set_state_version(remembered);
  }

  if (preserve) {
    dsp_ring_restore(dsp, &g_ring_aside);
  } else if (loaded) {
    if (ring == RingOnLoad::kDropUnplayed) dsp_ring_drop_unplayed(dsp);
    audio_output_restart();
  }
  host_emulation_unlock();
  if (!loaded) return false;

  g_snes->master_cycles = g_cpu_state.master_clock;
  if (!preserve) mixer_stop_all();
  ppu_reset_sprite_tracker(g_snes->ppu);
  if (g && g->state_post_load) g->state_post_load(int(version));
  recomp_state_generation_bump();
  return true;
}

enum FileStatus { kFileOk, kFileMissing, kFileBad, kFileOtherRom };

// A state file whole in fresh memory (std::free it).
FileStatus read_state_file(const char* path, uint8_t** out, uint64_t* size) {
  *out = nullptr;
  FILE* f = std::fopen(path, "rbe");
  if (!f) return errno == ENOENT ? kFileMissing : kFileBad;
  FileStatus status = kFileBad;
  long end = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
  if (end == 0) status = kFileMissing;  // an empty slot file holds nothing
  if (end > 0 && uint64_t(end) <= SAVESTATE_MAX_BYTES + SAVESTATE_ROM_RECORD_BYTES && std::fseek(f, 0, SEEK_SET) == 0) {
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(end)));
    if (buffer && std::fread(buffer, 1, size_t(end), f) == size_t(end)) {
      *out = buffer;
      *size = uint64_t(end);
      status = kFileOk;
    } else {
      std::free(buffer);
    }
  }
  std::fclose(f);
  return status;
}

// A state file's bytes: the ROM record checked and stepped over, then the image.
FileStatus load_file_bytes(const uint8_t* bytes, uint64_t size, const char* name, const GameInfo* g) {
  if (size >= sizeof kRomRecordMagic && std::memcmp(bytes, kRomRecordMagic, sizeof kRomRecordMagic) == 0) {
    if (size < SAVESTATE_ROM_RECORD_BYTES) return kFileBad;
    const uint32_t crc = get_le32(bytes + 8);
    if (g_rom_known && (crc != g_rom.crc32 || std::memcmp(bytes + 12, g_rom.sha256, sizeof g_rom.sha256) != 0)) {
      char title[SAVESTATE_ROM_TITLE_MAX + 1];
      for (size_t i = 0; i < SAVESTATE_ROM_TITLE_MAX; ++i) {
        const uint8_t c = bytes[kRomRecordTitleAt + i];
        title[i] = c >= 0x20 && c < 0x7F && c != '"' ? char(c) : c ? '?' : '\0';
      }
      title[SAVESTATE_ROM_TITLE_MAX] = '\0';
      host_say(stderr, "Not loading %s: it was saved from another game (\"%s\", CRC-32 %08X), not this one.\n",
               name ? name : "the state", title, unsigned(crc));
      return kFileOtherRom;
    }
    bytes += SAVESTATE_ROM_RECORD_BYTES;
    size -= SAVESTATE_ROM_RECORD_BYTES;
  }
  if (size > SAVESTATE_MAX_BYTES) return kFileBad;
  return load_image(bytes, size, g, RingOnLoad::kDropUnplayed) ? kFileOk : kFileBad;
}

// Loads a state file; kFileMissing when there is none (or it is empty).
FileStatus load_file(const char* path, const GameInfo* g) {
  uint8_t* bytes;
  uint64_t size = 0;
  const FileStatus status = read_state_file(path, &bytes, &size);
  if (status != kFileOk) return status;
  const FileStatus loaded = load_file_bytes(bytes, size, path, g);
  std::free(bytes);
  return loaded;
}

bool save_file(const char* path) {
  uint8_t* file;
  uint64_t size;
  const uint64_t head = g_rom_known ? SAVESTATE_ROM_RECORD_BYTES : 0;
  bool ok = build_image_alloc(head, &file, &size);
  if (ok) {
    if (head) put_rom_record(file);
    ok = write_file_replace(path, file, size_t(size));
    std::free(file);
  }
  if (!ok) host_say(stdout, "Save write error: %s\n", path);
  return ok;
}

// Tells the player a slot action failed (slots count from 1 for the player).
void toast_failure(int action, int slot, FileStatus status) {
  const bool quick = slot == SAVESTATE_QUICK_SLOT;
  if (status == kFileMissing) {
    if (quick)
      osd_toast("Quick slot is empty", 0);
    else
      osd_toast_slot_empty(slot + 1);
    return;
  }
  char text[kOsdTextMax];
  if (status == kFileOtherRom) {
    if (quick)
      osd_toast("Quick slot is another game's", 0);
    else {
      std::snprintf(text, sizeof text, "Slot %d is another game's", slot + 1);
      osd_toast(text, 0);
    }
    return;
  }
  const char* verb = action == SLOT_ACTION_SAVE ? "save" : "load";
  const char* why = action == SLOT_ACTION_LOAD ? recomp_state_refusal() : nullptr;
  if (quick)
    std::snprintf(text, sizeof text, "Quick %s failed%s%s", verb, why ? ": " : "", why ? why : "");
  else
    std::snprintf(text, sizeof text, "Slot %d %s failed%s%s", slot + 1, verb, why ? ": " : "", why ? why : "");
  osd_toast(text, 0);
}

}  // namespace

// ---------------------------------------------------------------------------

bool savestate_save_file(const char* path) {
  if (!path || !gate_allows(game())) return false;
  return save_file(path);
}

uint64_t savestate_build_image(uint8_t* buffer, uint64_t capacity) {
  const GameInfo* g = game();
  if (!gate_allows(g)) return 0;
  const char* id;
  if (!title_guard_id(g, &id)) return 0;
  return build_image(buffer, capacity, id);
}

bool savestate_load_memory(const uint8_t* image, uint64_t size) {
  if (!image || size > SAVESTATE_MAX_BYTES) return false;
  const GameInfo* g = game();
  if (!gate_allows(g)) return false;
  return load_image(image, size, g, RingOnLoad::kFromImage);
}

bool savestate_load_file(const char* path) {
  const GameInfo* g = game();
  if (!path || !gate_allows(g)) return false;
  return load_file(path, g) == kFileOk;
}

bool savestate_load_file_bytes(const uint8_t* bytes, uint64_t size, const char* name) {
  const GameInfo* g = game();
  if (!bytes || !gate_allows(g)) return false;
  return load_file_bytes(bytes, size, name, g) == kFileOk;
}

bool savestate_slot_action(int action, int slot) {
  if (action != SLOT_ACTION_SAVE && action != SLOT_ACTION_LOAD) return false;
  const bool saving = action == SLOT_ACTION_SAVE;
  savestate_make_folders();
  char path[SAVESTATE_PATH_MAX];
  const int n = savestate_slot_path(slot, path, sizeof path);
  const char* name = savestate_slot_name(slot);
  if (n < 0 || size_t(n) >= sizeof path) {
    // A cut name would be another file: refuse rather than write or read it.
    host_say(stdout, "*** slot %s: the slot's file name is too long\n", name);
    host_log("savestate %s: slot %s name too long", saving ? "save" : "load", name);
    if (n >= 0) toast_failure(action, slot, kFileBad);
    return false;
  }
  host_say(stdout, "*** %s slot %s: %s\n", saving ? "Saving" : "Loading", name, path);
  host_log("savestate %s: %s", saving ? "save" : "load", path);

  const GameInfo* g = game();
  if (!gate_allows(g)) return false;
  if (saving) {
    const bool ok = save_file(path);
    if (!ok) toast_failure(action, slot, kFileBad);
    return ok;
  }
  const FileStatus status = load_file(path, g);
  if (status != kFileOk) {
    const char* why = status == kFileBad ? recomp_state_refusal() : nullptr;
    // An empty slot is no failure: nothing was there to load.
    if (status == kFileMissing) host_log("savestate load: slot %s is empty (%s)", name, path);
    else host_log("savestate load failed: %s%s%s", path, why ? ": " : "", why ? why : "");
    toast_failure(action, slot, status);
  }
  return status == kFileOk;
}

int savestate_slot_path(int slot, char* out, size_t capacity) {
  if (slot < 0 || slot > SAVESTATE_QUICK_SLOT) return -1;
  const GameInfo* g = game();
  const bool quick = slot == SAVESTATE_QUICK_SLOT;
  const int n = slot + 1;  // the player's number
  const char* f = g_folder;
  if (g && g->state_prefix) {
    return quick ? std::snprintf(out, capacity, "%s/%squick.sav", f, g->state_prefix)
                 : std::snprintf(out, capacity, "%s/%s%d.sav", f, g->state_prefix, n);
  }
  if (g && g->name) {
    return quick ? std::snprintf(out, capacity, "%s/%s_quick.sav", f, g->name)
                 : std::snprintf(out, capacity, "%s/%s_save%d.sav", f, g->name, n);
  }
  return quick ? std::snprintf(out, capacity, "%s/quick.sav", f) : std::snprintf(out, capacity, "%s/save%d.sav", f, n);
}

const char* savestate_slot_name(int slot) {
  static const char* const kNames[SAVESTATE_THUMB_SLOTS] = {
      "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20",
      "quick"};
  return slot >= 0 && slot < SAVESTATE_THUMB_SLOTS ? kNames[slot] : "?";
}

bool savestate_set_folder(const char* folder) {
  if (!folder || !*folder) folder = kSavesFolder;
  if (std::strlen(folder) >= sizeof g_folder) return false;
  std::snprintf(g_folder, sizeof g_folder, "%s", folder);
  return true;
}

const char* savestate_folder(void) { return g_folder; }

void savestate_make_folders(void) {
  (void)mkdir(kSavesFolder, 0777);
  if (std::strcmp(g_folder, kSavesFolder) != 0) (void)mkdir(g_folder, 0777);
}

void savestate_set_rom_identity(const SaveRomIdentity* id) {
  g_rom_known = id != nullptr;
  g_rom = id ? *id : SaveRomIdentity{};
  g_rom.title[SAVESTATE_ROM_TITLE_MAX] = '\0';
}

bool savestate_save_resume(char* out, size_t capacity) {
  if (!out || !path_make_absolute(kResumeStatePath, out, capacity)) return false;
  savestate_make_folders();
  return savestate_save_file(out);
}

void savestate_set_preserve_audio(bool on) { g_preserve_audio = on; }
bool savestate_preserve_audio(void) { return g_preserve_audio; }

// ---- Guard wrapper --------------------------------------------------------

bool state_guard_id_ok(const char* id) {
  if (!id) return false;
  const size_t n = strnlen(id, kGuardIdBytes);
  return n >= 1 && n < kGuardIdBytes;
}

uint64_t state_guard_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* id) {
  if (!state_guard_id_ok(id) || payload_length > UINT64_MAX - STATE_GUARD_EXTRA_BYTES) return 0;
  const uint64_t total = payload_length + STATE_GUARD_EXTRA_BYTES;
  if (!buffer) return total;
  if (capacity < total) return 0;
  std::memcpy(buffer, kGuardMagic, sizeof kGuardMagic);
  std::memcpy(buffer + 8, &payload_length, 8);
  std::memset(buffer + kGuardIdAt, 0, kGuardIdBytes);
  std::memcpy(buffer + kGuardIdAt, id, std::strlen(id));
  const uint64_t crc_at = STATE_GUARD_HEAD_BYTES + payload_length;
  const uint32_t crc = crc32(buffer, size_t(crc_at));
  std::memcpy(buffer + crc_at, &crc, kGuardCrcBytes);
  return total;
}

bool state_guard_unwrap(const uint8_t* image, uint64_t size, const char* id, const uint8_t** payload,
                        uint64_t* payload_length) {
  if (!image || !payload || !payload_length) return false;
  if (size < sizeof kGuardMagic || std::memcmp(image, kGuardMagic, sizeof kGuardMagic) != 0) {
    if (id) return false;  // a title with a guard takes guarded images only
    *payload = image;
    *payload_length = size;
    return true;
  }
  if (!state_guard_id_ok(id) || size < STATE_GUARD_EXTRA_BYTES) return false;
  const uint64_t length = load_u64(image + 8);
  if (length != size - STATE_GUARD_EXTRA_BYTES) return false;
  uint8_t expected_id[kGuardIdBytes] = {};
  std::memcpy(expected_id, id, std::strlen(id));
  if (std::memcmp(image + kGuardIdAt, expected_id, kGuardIdBytes) != 0) return false;
  const uint64_t crc_at = size - kGuardCrcBytes;
  if (crc32(image, size_t(crc_at)) != load_u32(image + crc_at)) return false;
  *payload = image + STATE_GUARD_HEAD_BYTES;
  *payload_length = length;
  return true;
}

// ---- Thumbnails -----------------------------------------------------------

int savestate_thumb_path(int slot, char* out, size_t capacity) {
  if (slot < 0 || slot >= SAVESTATE_THUMB_SLOTS) return -1;
  char slot_path[SAVESTATE_PATH_MAX];
  const int n = savestate_slot_path(slot, slot_path, sizeof slot_path);
  if (n < 0 || size_t(n) >= sizeof slot_path) return -1;
  return std::snprintf(out, capacity, "%s.thumb", slot_path);
}

bool savestate_thumb_scale(const uint32_t* pixels, int w, int h, uint32_t* thumb) {
  if (!pixels || !thumb || w < 1 || h < 1) return false;
  for (int i = 0; i < SAVESTATE_THUMB_HEIGHT; ++i) {
    const uint32_t* row = pixels + size_t(int64_t(h) * i / SAVESTATE_THUMB_HEIGHT) * size_t(w);
    for (int j = 0; j < SAVESTATE_THUMB_WIDTH; ++j)
      thumb[i * SAVESTATE_THUMB_WIDTH + j] = row[int64_t(w) * j / SAVESTATE_THUMB_WIDTH] | 0xFF000000u;
  }
  return true;
}

bool savestate_thumb_write(int slot, const uint32_t* thumb) {
  char path[SAVESTATE_PATH_MAX + 8];
  const int n = savestate_thumb_path(slot, path, sizeof path);
  if (!thumb || n < 0 || size_t(n) >= sizeof path) return false;
  uint8_t* file = static_cast<uint8_t*>(std::malloc(SAVESTATE_THUMB_FILE_BYTES));
  if (!file) return false;
  // Little-endian u32 items whatever the host's byte order.
  put_le32(file, kThumbMagic);
  put_le32(file + 4, SAVESTATE_THUMB_WIDTH);
  put_le32(file + 8, SAVESTATE_THUMB_HEIGHT);
  for (size_t i = 0; i < SAVESTATE_THUMB_PIXELS; ++i) put_le32(file + 12 + 4 * i, thumb[i]);
  const bool ok = write_file_replace(path, file, SAVESTATE_THUMB_FILE_BYTES);
  std::free(file);
  return ok;
}

bool savestate_thumb_read(int slot, uint32_t* thumb) {
  char path[SAVESTATE_PATH_MAX + 8];
  const int n = savestate_thumb_path(slot, path, sizeof path);
  if (!thumb || n < 0 || size_t(n) >= sizeof path) return false;
  FILE* f = std::fopen(path, "rbe");
  if (!f) return false;
  uint8_t* file = static_cast<uint8_t*>(std::malloc(SAVESTATE_THUMB_FILE_BYTES));
  bool ok = file && std::fread(file, 1, SAVESTATE_THUMB_FILE_BYTES, f) == SAVESTATE_THUMB_FILE_BYTES;
  std::fclose(f);
  ok = ok && get_le32(file) == kThumbMagic && get_le32(file + 4) == uint32_t(SAVESTATE_THUMB_WIDTH) &&
       get_le32(file + 8) == uint32_t(SAVESTATE_THUMB_HEIGHT);
  // Pixels only from a whole, well-headed file: a refused one leaves `thumb` alone.
  if (ok)
    for (size_t i = 0; i < SAVESTATE_THUMB_PIXELS; ++i) thumb[i] = get_le32(file + 12 + 4 * i);
  std::free(file);
  return ok;
}
