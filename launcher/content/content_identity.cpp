/*
 * Decides whether selected ROM data is the dump the host expects. hux_model_identify_content
 * hashes the bytes after any copier or iNES header with SHA-256, SHA-1 and CRC-32. It stores the
 * SHAs as lower-case hex and the CRC as upper-case hex, sets the match flags against the host's
 * expected hashes and picks the best catalog row. It then settles on exactly one verdict, with at
 * most one message built from the row, the required-ROM text and the host's hooks. Thin hash
 * wrappers and the path and disc-name helpers used by the selection code sit alongside.
 */
#include "launcher/content/content_identity.h"

#include <limits.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/checksums.h"
#include "base/rom_identity.h"
#include "base/text_util.h"
#include "host/app/working_folder.h"
#include "launcher/content/content_selection.h"
#include "launcher/text_copy.h"

namespace {

constexpr size_t kInesHeaderSize = 16;
// Buffer for the host hook's name of an unrecognised dump.
constexpr size_t kUnknownNameSize = 256;
constexpr size_t kRequiredTextSize = 640;

bool has_text(const char* s) { return s && *s; }

// The ROM data inside a file: without a 512-byte copier header, or without
// the 16-byte iNES header of an NES image.
void hashed_region(const uint8_t* data, size_t size, const uint8_t** region, size_t* region_size) {
  // The skip starts as whatever romid_copier_header_bytes reports for this size. The NES magic
  // replaces it only when the file is longer than the 16-byte header, so the region is never empty
  // for that case and the 4-byte compare stays inside the data.
  size_t skip = romid_copier_header_bytes(size);
  if (size > kInesHeaderSize && std::memcmp(data, "NES\x1A", 4) == 0) skip = kInesHeaderSize;
  *region = data + skip;
  *region_size = size - skip;
}

bool row_matches(const LauncherCatalogRow& row, const LauncherModel* m) {
  // The matching rule itself is romid_match_row's; this only adapts a catalog row to a KnownDump.
  const KnownDump dump = {row.name, row.sha256_hex, row.sha1_hex, row.crc32_hex, row.note};
  return romid_match_row(&dump, m->content_sha256_hex, m->content_sha1_hex, m->content_crc32_hex);
}

// A row that gives a SHA-256 or SHA-1 can verify a file. A CRC-32 alone
// cannot: a file with any chosen CRC-32 takes four bytes to make.
bool row_is_strong(const LauncherCatalogRow& row) { return has_text(row.sha256_hex) || has_text(row.sha1_hex); }

// The first matching row, replaced by a later one only when that one is the
// title's own dump and the current one is not (or verifies it more strongly).
int find_candidate(const LauncherModel* m) {
  // Example: if row 0 (another title, SHA-1) matches first, a CRC-only title row 2 replaces it
  // because row 0 is not a title row. A title row 3 with SHA-256 then replaces row 2, because row
  // 2 is weak and row 3 is strong. A strong title row is never replaced.
  int best = -1;
  for (int i = 0; i < m->catalog_count; i++) {
    const LauncherCatalogRow& row = m->catalog[i];
    if (!row_matches(row, m)) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const LauncherCatalogRow& cur = m->catalog[best];
    if (row.title_match && (!cur.title_match || (!row_is_strong(cur) && row_is_strong(row)))) best = i;
  }
  return best;
}

bool expectations_exist(const LauncherModel* m) {
  return m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0;
}

void compute_matches(LauncherModel* m, uint32_t crc, const uint8_t sha256[32]) {
  // Each kind of expectation is a separate flag. The SHA loops stop at the first hit, so the
  // caller must clear the flags beforehand.
  m->crc_match = m->has_expected_crc32 && crc == m->expected_crc32;
  // Expected SHA-256 digests are packed back to back, 32 bytes each.
  for (uint64_t i = 0; i < m->expected_sha256_count && !m->sha256_match; i++)
    m->sha256_match = std::memcmp(m->expected_sha256 + 32 * i, sha256, 32) == 0;
  for (uint64_t i = 0; i < m->expected_sha1_count && !m->sha1_match; i++) {
    const char* want = m->expected_sha1_hex[i];
    // SHA-1 is compared as hex text ignoring case, so content_sha1_hex must already hold this
    // file's digest. Empty expected entries never match.
    m->sha1_match = has_text(want) && str_ieq(want, m->content_sha1_hex);
  }
}

bool expectations_met(const LauncherModel* m) {
  // Every kind of expectation the host gives must match, and kinds it does not give are ignored.
  // For example, a matching CRC with a SHA-256 list that has no match gives false.
  if (m->has_expected_crc32 && !m->crc_match) return false;
  if (m->expected_sha256_count > 0 && !m->sha256_match) return false;
  if (m->expected_sha1_count > 0 && !m->sha1_match) return false;
  return true;
}

const char* title_or(const LauncherModel* m, const char* fallback) { return has_text(m->title) ? m->title : fallback; }

// Each part is appended after a blank: the row's note first, then the host's hint.
void append_note_and_hint(LauncherModel* m, const char* note) {
  if (has_text(note)) str_appendf(m->content_message, sizeof m->content_message, " %s", note);
  if (has_text(m->identify_hint)) str_appendf(m->content_message, sizeof m->content_message, " %s", m->identify_hint);
}

}  // namespace

uint32_t hux_crc32(const void* data, size_t size) { return crc32(data, size); }

void hux_sha1(const void* data, size_t size, uint8_t out[20]) { sha1_digest(data, size, out); }

void hux_sha1_hex(const uint8_t digest[20], char out[41]) { hex_lower(digest, 20, out); }

void hux_sha256(const void* data, size_t size, uint8_t out[32]) { sha256_digest(data, size, out); }

void hux_sha256_block(uint32_t state[8], const uint8_t block[64]) { sha256_block(state, block); }

void hux_model_identify_content(LauncherModel* m, const uint8_t* data, size_t size) {
  if (!m) return;
  // Null data is treated as empty. It is hashed through a one-byte static so that the region
  // pointer is always valid.
  if (!data) size = 0;
  static const uint8_t kNothing = 0;
  const uint8_t* bytes = data ? data : &kNothing;

  const uint8_t* region;
  size_t region_size;
  hashed_region(bytes, size, &region, &region_size);
  uint8_t sha256[32], sha1[20];
  hux_sha256(region, region_size, sha256);
  hux_sha1(region, region_size, sha1);
  const uint32_t crc = hux_crc32(region, region_size);
  // These hex forms feed row matching, the SHA-1 comparison and the details text.
  hex_lower(sha256, 32, m->content_sha256_hex);
  hux_sha1_hex(sha1, m->content_sha1_hex);
  std::snprintf(m->content_crc32_hex, sizeof m->content_crc32_hex, "%08X", unsigned(crc));

  // Reset here because compute_matches only ever sets the flags and its loops stop on one that is
  // already true.
  m->crc_match = m->sha256_match = m->sha1_match = 0;
  m->matched_dump_name[0] = '\0';
  m->content_message[0] = '\0';
  compute_matches(m, crc, sha256);

  // The candidate is looked up even when the expectations are met, so a verified file still shows
  // its dump name.
  const int candidate = find_candidate(m);
  const LauncherCatalogRow* row = candidate >= 0 ? &m->catalog[candidate] : nullptr;
  if (row && has_text(row->name)) hux_copy_text(m->matched_dump_name, row->name);

  // Expectations met verify the file outright; the row's kind is not consulted.
  if (expectations_exist(m) && expectations_met(m)) {
    m->content_verdict = kContentVerified;
    return;
  }
  // The archive test runs only when no catalog row matched, so a catalogued file never counts as
  // an archive.
  if (!row) {
    if (const char* kind = romid_archive_kind(bytes, size)) {
      const char* noun = has_text(m->media_noun) ? m->media_noun : "ROM";
      std::snprintf(m->content_message, sizeof m->content_message,
                    "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                    noun, noun);
      m->content_verdict = kContentArchive;
      return;
    }
  }
  if (row && row->title_match) {
    // A strong title row verifies the file even when host expectations exist but were not met.
    if (row_is_strong(*row)) {
      m->content_verdict = kContentVerified;
      return;
    }
    // The title's own dump named by its CRC-32 alone is only a likely match:
    // the name shows, but the file stays unverified.
    std::snprintf(
        m->content_message, sizeof m->content_message, "Its CRC-32 matches %s, but a CRC-32 alone cannot verify a %s.",
        has_text(row->name) ? row->name : "the supported ROM", has_text(m->media_noun) ? m->media_noun : "ROM");
    m->content_verdict = kContentNotVerified;
    return;
  }
  // When nothing is expected anywhere, the file is not verified and has no message; the selection
  // code may add its own message later.
  if (!expectations_exist(m) && !hux_model_catalog_has_title_dump(m)) {
    m->content_verdict = kContentNotVerified;
    return;
  }

  char required[kRequiredTextSize];
  hux_model_required_rom_text(m, required, sizeof required);
  if (!row) {
    char named[kUnknownNameSize] = "";
    bool host_named = false;
    // The hook sees only the hashed region, not any header.
    if (m->identify_unknown_fn &&
        m->identify_unknown_fn(m->identify_unknown_ctx, region, region_size, named, sizeof named)) {
      named[sizeof named - 1] = '\0';  // the hook's text, whatever it left in the buffer
      host_named = named[0] != '\0';
    }
    if (host_named)
      std::snprintf(m->content_message, sizeof m->content_message, "This file matches no known dump. %s %s needs %s.",
                    named, title_or(m, "This game"), required);
    else
      std::snprintf(m->content_message, sizeof m->content_message,
                    "This file matches no known dump: it may be another revision or region, a hack, a translation or "
                    "a bad dump. %s needs %s.",
                    title_or(m, "This game"), required);
    m->content_verdict = kContentUnknown;
    // An unknown dump gets only the host's hint, never a row note.
    append_note_and_hint(m, nullptr);
    return;
  }
  // A row matched but it is not the title's own dump, so the file is the wrong dump, and that
  // row's note is appended.
  std::snprintf(m->content_message, sizeof m->content_message, "This is %s. %s needs %s.",
                has_text(row->name) ? row->name : "a different ROM", title_or(m, "This game"), required);
  m->content_verdict = kContentWrongDump;
  append_note_and_hint(m, row->note);
}

// Lists every title row, joined by " or ", each with its strongest hash; for example "A (SHA-1 x)
// or B (CRC32 y)". Only when there is no title row does it fall back to one expected hash,
// preferring SHA-256, then SHA-1, then CRC-32.
void hux_model_required_rom_text(const LauncherModel* m, char* out, size_t capacity) {
  if (!out || !capacity) return;
  out[0] = '\0';
  if (!m) return;
  bool named = false;
  for (int i = 0; i < m->catalog_count; i++) {
    const LauncherCatalogRow& row = m->catalog[i];
    if (!row.title_match) continue;
    str_appendf(out, capacity, "%s%s", named ? " or " : "", has_text(row.name) ? row.name : "the supported ROM");
    if (has_text(row.sha256_hex))
      str_appendf(out, capacity, " (SHA-256 %s)", row.sha256_hex);
    else if (has_text(row.sha1_hex))
      str_appendf(out, capacity, " (SHA-1 %s)", row.sha1_hex);
    else if (has_text(row.crc32_hex))
      str_appendf(out, capacity, " (CRC32 %s)", row.crc32_hex);
    named = true;
  }
  if (named) return;
  if (m->expected_sha256_count > 0) {
    char hex[65];
    // Only the first expected SHA-256 is named.
    hex_lower(m->expected_sha256, 32, hex);
    str_appendf(out, capacity, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (m->expected_sha1_count > 0 && has_text(m->expected_sha1_hex[0])) {
    str_appendf(out, capacity, "the ROM it was built from (SHA-1 %s)", m->expected_sha1_hex[0]);
  } else if (m->has_expected_crc32) {
    str_appendf(out, capacity, "the ROM it was built from (CRC32 %08X)", unsigned(m->expected_crc32));
  }
}

void hux_model_update_renderer_name(LauncherModel* m) {
  if (!m) return;
  const int i = m->settings.renderer_index;
  // The index is checked against both the id array and renderer_count before it is read.
  const char* id = m->renderer_ids && i >= 0 && i < m->renderer_count ? m->renderer_ids[i] : nullptr;
  hux_copy_text(m->settings.renderer_name, id);
}

int hux_exe_dir(char* out, size_t capacity) {
  if (!out || !capacity) return 0;
  char path[PATH_MAX];
  if (!exe_module_path(path, sizeof path) || !path[0]) return 0;
  // A backslash is searched for first; a forward slash is used only when the path has no
  // backslash.
  const char* sep = std::strrchr(path, '\\');
  if (!sep) sep = std::strrchr(path, '/');
  if (!sep) return 0;
  const size_t len = size_t(sep - path);
  // Refuses rather than truncating, keeping room for the terminator.
  if (len >= capacity) return 0;
  std::memcpy(out, path, len);
  out[len] = '\0';
  return 1;
}

bool hux_path_is_sbi(const char* path) {
  if (!path) return false;
  const size_t n = std::strlen(path);
  return n >= 4 && str_ieq(path + n - 4, ".sbi");
}

namespace {

// The file name without folder and extension, at most 127 characters; a
// leading dot is part of the name.
void stem_of(const char* path, char (&out)[128]) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  const char* dot = std::strrchr(base, '.');
  // A dot at the very start does not count as an extension. "/x/Game.v1.sfc" gives "Game.v1", and
  // ".hidden" stays ".hidden".
  size_t len = dot && dot != base ? size_t(dot - base) : std::strlen(base);
  if (len > sizeof out - 1) len = sizeof out - 1;
  std::memcpy(out, base, len);
  out[len] = '\0';
}

}  // namespace

int hux_path_same_name(const char* a, const char* b) {
  if (!has_text(a) || !has_text(b)) return 0;
  // An exact match covers paths whose stems are empty. For example, "a/Game.SFC" and "b/game.smc"
  // reach the stem comparison and give 1.
  if (std::strcmp(a, b) == 0) return 1;
  char sa[128], sb[128];
  stem_of(a, sa);
  stem_of(b, sb);
  // Two empty stems never count as the same name.
  return sa[0] && str_ieq(sa, sb) ? 1 : 0;
}

// Example: "Game (Disc 1).cue" with word "Disc", with_blank 1, old 1 and new 2 gives "Game (Disc
// 2).cue" and returns 1. "Disc 10" is left alone because the next character is a digit.
int hux_disc_name_with_number(const char* name, const char* word, int with_blank, int old_number, int new_number,
                              char* out, size_t capacity) {
  if (!out || !capacity) return 0;
  out[0] = '\0';
  if (!name || !has_text(word)) return 0;
  char old_text[16], new_text[16];
  std::snprintf(old_text, sizeof old_text, "%d", old_number);
  std::snprintf(new_text, sizeof new_text, "%d", new_number);
  const size_t word_len = std::strlen(word), old_len = std::strlen(old_text);
  size_t used = 0;
  int replaced = 0;
  auto put = [&](const char* s, size_t n) {
    // Each piece must fit together with a terminator. On the first piece that does not, the whole
    // call returns 0, and out holds the text copied so far.
    if (used + n >= capacity) return false;
    std::memcpy(out + used, s, n);
    used += n;
    out[used] = '\0';
    return true;
  };
  for (size_t i = 0; name[i];) {
    size_t j = i + word_len;
    bool hit = strncasecmp(name + i, word, word_len) == 0;
    if (hit && name[j] == ' ') j++;  // the blank is optional in the name
    hit = hit && std::strncmp(name + j, old_text, old_len) == 0 &&
          !std::isdigit(static_cast<unsigned char>(name[j + old_len]));
    if (!hit) {
      if (!put(name + i, 1)) return 0;
      i++;
      continue;
    }
    // The word is copied from the name, so its original case is kept.
    if (!put(name + i, word_len) || (with_blank && !put(" ", 1)) || !put(new_text, std::strlen(new_text))) return 0;
    replaced++;
    // Scanning resumes after the old number.
    i = j + old_len;
  }
  return replaced;
}
