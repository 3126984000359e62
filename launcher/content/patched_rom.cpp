// The two launcher operations that patch the player's ROM: the patch the
// player chose, applied at PLAY into the patched-ROM cache, and the title's
// MSU-1 patch, written beside the source once and then selected.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_log.h"
#include "launcher/content/content_identity.h"
#include "launcher/content/content_selection.h"
#include "launcher/content/launcher_files.h"
#include "launcher/content/rom_patch.h"
#include "launcher/text_copy.h"

namespace {

// Cache paths of 512 characters or more are refused even when the caller's buffer is larger.
constexpr size_t kCachePathLimit = 512;
// Longest extension kept, counting its dot; for example ".sfc" is 4.
constexpr size_t kExtensionMax = 12;

bool has_text(const char* s) { return s && *s; }

// Returns the text after the last '/' or '\', or the whole path when it has neither. Both
// separators count on every platform.
const char* file_part(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Stores the message for the player and returns false, so callers can write return fail(...).
bool fail(LauncherModel* m, const char* sentence) {
  hux_copy_text(m->rom_patch_status, sentence);
  return false;
}

// A patch file no larger than twice the largest ROM: bigger is no patch for one.
uint64_t patch_limit(const LauncherModel* m) { return 2 * hux_model_content_size_limit(m); }

// The content and a patch, read whole; false (nothing held) when either fails.
bool read_pair(const LauncherModel* m, const char* patch_path, uint8_t** rom, size_t* rom_size, uint8_t** patch,
               size_t* patch_size) {
  *patch = nullptr;
  // On failure the read leaves *rom null, so nothing is held.
  if (hux_file_read_limited(m->content_path, hux_model_content_size_limit(m), rom, rom_size, nullptr) != kHuxReadOk)
    return false;
  if (hux_file_read_limited(patch_path, patch_limit(m), patch, patch_size, nullptr) != kHuxReadOk) {
    // The ROM is released when the patch cannot be read, so a false return holds no buffers.
    std::free(*rom);
    *rom = nullptr;
    return false;
  }
  return true;
}

// Writes the SHA-1 as hex text: 20 digest bytes become 40 characters plus the terminator.
void sha1_text(const uint8_t* data, size_t size, char out[41]) {
  uint8_t digest[20];
  hux_sha1(data, size, digest);
  hux_sha1_hex(digest, out);
}

}  // namespace

int hux_patch_cache_path(const char* folder, const char* source_path, const char* source_sha1, const char* patch_sha1,
                         char* out, size_t capacity) {
  if (!out || !capacity || !folder || !source_path || !source_sha1 || !patch_sha1) return 0;
  const char* name = file_part(source_path);
  const char* dot = std::strrchr(name, '.');
  // The extension comes from the last dot in the file name only, so a dot in a folder name is
  // ignored. A dot part longer than 12 characters falls back to ".rom".
  const char* ext = dot && std::strlen(dot) <= kExtensionMax ? dot : ".rom";
  const size_t len = std::strlen(folder);
  // Adds a '/' only when the folder does not already end in a separator; an empty folder also gets
  // one.
  const char* sep = len && (folder[len - 1] == '/' || folder[len - 1] == '\\') ? "" : "/";
  // Example: folder "cache" and source "/r/game.sfc" give "cache/" plus 40 hex characters, "-", 40
  // more and ".sfc", 91 characters in all.
  const int n = std::snprintf(out, capacity, "%s%s%s-%s%s", folder, sep, source_sha1, patch_sha1, ext);
  // snprintf reports the full length even when it truncates, so n at or above capacity means the
  // path did not fit. out is then emptied so no partial path gets used.
  if (n < 0 || size_t(n) >= capacity || size_t(n) >= kCachePathLimit) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int hux_msu1_output_path(const char* source, char* out, size_t capacity) {
  if (!source || !out || !capacity) return 0;
  const char* name = file_part(source);
  // strchr finds the first dot, so "/g/game.sfc" becomes "/g/game.msu1.sfc" and "a.b.sfc" becomes
  // "a.msu1.b.sfc". The folder prefix and the stem are copied by length, not up to a terminator.
  const char* dot = std::strchr(name, '.');
  const int n =
      dot ? std::snprintf(out, capacity, "%.*s%.*s.msu1%s", int(name - source), source, int(dot - name), name, dot)
          : std::snprintf(out, capacity, "%s.msu1", source);
  if (n < 0 || size_t(n) >= capacity) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

bool hux_model_prepare_patched_rom(LauncherModel* m) {
  if (!m) return false;
  LauncherSettings& s = m->settings;
  // With no patch in play, the launch uses the content itself: the patched path and hashes are
  // cleared and the source is recorded as the content path.
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    m->patched_rom_path[0] = '\0';
    m->patched_rom_sha1[0] = '\0';
    hux_copy_text(s.patched_source_path, m->content_path);
    s.patched_rom_sha1[0] = '\0';
    s.patched_rom_crc32[0] = '\0';
    return true;
  }
  // The cache name is built from the source hash, so that hash must be known and verified first.
  if (!hux_model_content_verified(m) || !m->content_sha1_hex[0])
    return fail(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || !has_text(m->rom_patch_cache_dir))
    return fail(m, "Patch file or cache directory is unavailable.");

  uint8_t *rom, *patch, *result = nullptr;
  size_t rom_size, patch_size, result_size = 0;
  if (!read_pair(m, s.rom_patch_path, &rom, &rom_size, &patch, &patch_size))
    return fail(m, "Could not read the source ROM or patch file.");
  // The output limit equals the content size limit, so a patch cannot grow the ROM past what the
  // launcher would load.
  const bool applied =
      hux_patch_apply(rom, rom_size, patch, patch_size, &result, &result_size, size_t(hux_model_content_size_limit(m)));
  char patch_sha1[41], result_sha1[41];
  // The hashes are taken before the inputs are freed, and result_sha1 is only read when applied is
  // true.
  if (applied) {
    sha1_text(patch, patch_size, patch_sha1);
    sha1_text(result, result_size, result_sha1);
  }
  std::free(rom);
  std::free(patch);
  if (!applied) return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");

  bool ok = false;
  char cache[kCachePathLimit];
  // An expected hash, when one is set, pins the exact patched result. A mismatch stops before
  // anything is written.
  if (has_text(m->rom_patch_expected_sha1) && std::strcmp(m->rom_patch_expected_sha1, result_sha1) != 0) {
    fail(m, "This executable was built for a different patch release.");
  } else {
    // The CRC-32 is kept as eight zero-padded lowercase hex digits.
    std::snprintf(s.patched_rom_crc32, sizeof s.patched_rom_crc32, "%08x", unsigned(hux_crc32(result, result_size)));
    if (!hux_patch_cache_path(m->rom_patch_cache_dir, m->content_path, m->content_sha1_hex, patch_sha1, cache,
                              sizeof cache)) {
      fail(m, "The patched-ROM cache path is too long.");
    } else {
      // The name holds both inputs' hashes, so a file there is this very
      // result from an earlier PLAY: replacing it is safe.
      const std::string tmp = std::string(cache) + ".tmp";
      // The default branch takes every outcome after a successful write, such as a failed rename.
      switch (hux_publish_file(cache, tmp.c_str(), result, result_size, true)) {
        case kHuxPublished:
          ok = true;
          break;
        case kHuxWriteFailed:
          fail(m, "Could not write the patched-ROM cache.");
          break;
        default:
          fail(m, "Could not publish the patched-ROM cache.");
          break;
      }
    }
  }
  // result is freed on every path past the apply. cache is copied out only when ok, which means it
  // was built and published.
  std::free(result);
  if (!ok) return false;
  // The model and settings fields are updated only on success, so a failure leaves the earlier
  // patched paths and SHA-1 values in place.
  hux_copy_text(m->patched_rom_path, cache);
  hux_copy_text(m->patched_rom_sha1, result_sha1);
  hux_copy_text(s.patched_rom_sha1, result_sha1);
  hux_copy_text(s.patched_source_path, m->content_path);
  hux_copy_text(m->rom_patch_status, "Patch prepared and checksum-verified.");
  return true;
}

void hux_model_apply_msu1_patch(LauncherModel* m) {
  // Does nothing unless an MSU-1 patch applies to the selected content. Failures below are only
  // logged, not stored in the model.
  if (!m || !m->msu1_patch_applicable || !m->content_selected || !has_text(m->msu1_patch_path)) return;
  uint8_t *rom, *patch, *result = nullptr;
  size_t rom_size, patch_size, result_size = 0;
  if (!read_pair(m, m->msu1_patch_path, &rom, &rom_size, &patch, &patch_size)) return;
  // Only the IPS reader is called here, so a patch without a "PATCH" or "IPS32" header is refused.
  const bool applied = hux_patch_apply_ips(rom, rom_size, patch, patch_size, &result, &result_size,
                                           size_t(hux_model_content_size_limit(m)));
  std::free(rom);
  std::free(patch);
  if (!applied) {
    host_say(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  char target[kModelPathSize];
  // The target sits beside the source, so the longer name must still fit within kModelPathSize.
  if (!hux_msu1_output_path(m->content_path, target, sizeof target)) {
    host_say(stderr, "launcher: cannot write the MSU-1 patched ROM beside %s\n", m->content_path);
    std::free(result);
    return;
  }
  const std::string tmp = std::string(target) + ".tmp";
  bool usable = false;
  // Without replace, a file already at the target is never overwritten.
  switch (hux_publish_file(target, tmp.c_str(), result, result_size, false)) {
    case kHuxPublished:
      usable = true;
      host_say(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
      break;
    case kHuxTargetExists: {
      // Ours from an earlier run when it holds exactly this result; anything
      // else there is the player's and stays untouched.
      uint8_t* existing = nullptr;
      size_t existing_size = 0;
      // Using the result's size as the read limit refuses a larger file before anything is
      // allocated. Equal size and equal bytes then show the file holds this result.
      usable = hux_file_read_limited(target, result_size, &existing, &existing_size, nullptr) == kHuxReadOk &&
               existing_size == result_size && std::memcmp(existing, result, result_size) == 0;
      std::free(existing);
      if (usable)
        host_say(stderr, "launcher: using MSU-1 patched ROM: %s\n", target);
      else
        host_say(stderr, "launcher: %s already exists and is not this patched ROM; not overwriting it\n", target);
      break;
    }
    case kHuxWriteFailed:
    case kHuxPublishFailed:
      host_say(stderr, "launcher: cannot write %s\n", target);
      break;
  }
  std::free(result);
  if (!usable) return;
  // The flag is set before the patched file is selected as the content.
  m->msu1_patched = 1;
  hux_model_select_content(m, target);
}
