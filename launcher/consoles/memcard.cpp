/*
 * Builds a formatted card image in memory and writes it as a new file, records each slot's card
 * path, and tracks whether a slot's block map is known. Probing refreshes the model's read,
 * formatted and mask fields from the host's reader hook. known_mask then prefers a read card, then
 * a card this run created, then the console profile's mask function.
 */
#include "launcher/consoles/memcard.h"

#include <cstdlib>
#include <cstring>

#include "launcher/content/launcher_files.h"
#include "launcher/text_copy.h"

namespace {

// 131072 / 128 = 1024 frames, which the static_assert in hux_memcard_format checks.
constexpr int kFrames = kMemcardSize / kMemcardFrameSize;
constexpr int kDirectoryFirst = 1, kDirectoryLast = 15;
constexpr int kBrokenFirst = 16, kBrokenLast = 35;
constexpr int kHeaderCopy = 63;
// 8192 / 128 = 64, so the header copy in frame 63 is the last system frame.
constexpr int kDataStart = 8192;  // the first data block
constexpr uint8_t kFreeBlock = 0xA0;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

uint8_t* frame(uint8_t* image, int n) { return image + n * kMemcardFrameSize; }

// Call this after a frame's last edit, since it makes byte 127 the XOR of bytes 0..126.
void seal(uint8_t* f) {
  uint8_t x = 0;
  for (int i = 0; i < kMemcardFrameSize - 1; i++) x ^= f[i];
  f[kMemcardFrameSize - 1] = x;
}

// The map when it is known: the card was read, or this run made it (empty),
// or the console's profile can tell it.
bool known_mask(LauncherModel* m, int slot, uint16_t* mask) {
  if (m->memcard_read[slot]) {
    *mask = m->memcard_mask[slot];
    return true;
  }
  if (m->memcard_created[slot]) {
    *mask = 0;
    return true;
  }
  uint16_t from_profile = 0;
  if (m->profile && m->profile->memcard_mask_fn && m->settings.memcard_path[slot][0] &&
      m->profile->memcard_mask_fn(m->settings.memcard_path[slot], &from_profile)) {
    *mask = from_profile & 0x7FFF;
    return true;
  }
  return false;
}

}  // namespace

void hux_memcard_format(uint8_t* image) {
  // The system frames start cleared; the data blocks are erased (0xFF).
  std::memset(image, 0, kDataStart);
  std::memset(image + kDataStart, 0xFF, kMemcardSize - kDataStart);
  uint8_t* header = frame(image, 0);
  header[0] = 'M';
  header[1] = 'C';
  // The header is sealed before it is copied into frame 63, so the copy carries the same check
  // byte.
  seal(header);
  for (int n = kDirectoryFirst; n <= kDirectoryLast; n++) {
    uint8_t* f = frame(image, n);
    f[0] = kFreeBlock;
    f[8] = f[9] = 0xFF;  // no next block
    seal(f);
  }
  for (int n = kBrokenFirst; n <= kBrokenLast; n++) {
    uint8_t* f = frame(image, n);
    std::memset(f, 0xFF, 4);  // no broken sector
    f[8] = f[9] = 0xFF;
    seal(f);
  }
  std::memcpy(frame(image, kHeaderCopy), header, kMemcardFrameSize);
  static_assert(kHeaderCopy < kDataStart / kMemcardFrameSize && kFrames == 1024);
}

int hux_memcard_create(const char* path) {
  if (!path || !*path) return -1;
  uint8_t* image = static_cast<uint8_t*>(std::malloc(kMemcardSize));
  if (!image) return -1;
  hux_memcard_format(image);
  const bool ok = hux_write_file_synced(path, image, kMemcardSize, true);
  // The image is freed whether or not the write succeeded.
  std::free(image);
  return ok ? 0 : -1;
}

void hux_model_create_memory_card(LauncherModel* m, int slot, const char* path) {
  if (!m || !valid_slot(slot) || !path || !*path) return;
  if (std::strlen(path) >= sizeof m->settings.memcard_path[slot]) return;  // would be kept cut
  if (hux_memcard_create(path) != 0) return;
  hux_copy_text(m->settings.memcard_path[slot], path);
  m->memcard_created[slot] = 0;
  hux_model_probe_memcard(m, slot);
  // created is set after the probe. A card the hook cannot read still counts as a known, empty
  // map, while a card it reads is taken from memcard_read first.
  m->memcard_created[slot] = 1;
}

void hux_model_set_memory_card(LauncherModel* m, int slot, const char* path) {
  if (!m || !valid_slot(slot)) return;
  hux_copy_text(m->settings.memcard_path[slot], path);
  // The empty-map assumption is dropped, because an existing file's contents are known only once
  // probed.
  m->memcard_created[slot] = 0;
  hux_model_probe_memcard(m, slot);
}

void hux_model_probe_memcard(LauncherModel* m, int slot) {
  if (!m || !valid_slot(slot)) return;
  // These are cleared first, so a missing hook, an empty path or a failed read leaves the slot
  // unread.
  m->memcard_read[slot] = 0;
  m->memcard_formatted[slot] = 0;
  m->memcard_mask[slot] = 0;
  if (!m->memcard_reader_hook || !m->settings.memcard_path[slot][0]) return;
  MemcardReadResult r{};
  if (!m->memcard_reader_hook(m->settings.memcard_path[slot], &r)) return;
  uint16_t mask = 0;
  // For example, blocks 1 and 3 in use set block_used[0] and [2], which gives mask 0x0005.
  for (int i = 0; i < 15; i++)
    if (r.block_used[i]) mask |= uint16_t(1u << i);
  m->memcard_mask[slot] = mask;
  m->memcard_read[slot] = 1;
  m->memcard_formatted[slot] = r.formatted != 0;
}

uint16_t hux_model_memcard_block_mask(LauncherModel* m, int slot) {
  uint16_t mask = 0;
  // Returns 0 both for an unknown map and an empty card. hux_model_memcard_block_map_known tells
  // the two apart.
  return m && valid_slot(slot) && known_mask(m, slot, &mask) ? mask : 0;
}

bool hux_model_memcard_block_map_known(LauncherModel* m, int slot) {
  uint16_t mask;
  return m && valid_slot(slot) && known_mask(m, slot, &mask);
}

void hux_model_toggle_memcard(LauncherModel* m, int slot) {
  if (m && valid_slot(slot)) m->settings.memcard_enabled[slot] = !m->settings.memcard_enabled[slot];
}
