/*
 * Chooses the content and reports on it. hux_model_select_content is the single entry point. It
 * resets the previous identity, reads the file within a per-console limit, identifies it, and asks
 * the game's rom_check_fn whether it plays. It then refreshes disc matching, disc identity, MSU-1
 * applicability and BIOS verification. SBI files are sent to the host's hook, whose answer
 * re-enters selection. The remaining functions only read that state: refused feeds unplayable,
 * which feeds ready_to_play, and the status and details texts come from the verdict and message.
 */
#include "launcher/content/content_selection.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksums.h"
#include "base/host_log.h"
#include "base/rom_identity.h"
#include "host/app/ingame_launcher.h"
#include "launcher/consoles/bios.h"
#include "launcher/content/content_identity.h"
#include "launcher/consoles/discs.h"
#include "launcher/content/launcher_files.h"
#include "launcher/text_copy.h"

namespace {

// Size text meaning "not measured". ready_to_play compares against it, so a selection with no size
// never plays.
constexpr char kNoSize[] = "--";
constexpr char kSbiNeedsDisc[] = "Select a supported disc first, then select its matching SBI file.";
constexpr size_t kSbiPathSize = 512;

bool has_text(const char* s) { return s && *s; }

// Profiles with media_kind 1 are handled as disc consoles throughout.
bool disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

const char* noun(const LauncherModel* m) { return has_text(m->media_noun) ? m->media_noun : "ROM"; }

// An SBI file belongs to the current disc: the host's hook turns the pair
// into the path to play, which is selected in its place.
void select_sbi(LauncherModel* m, const char* sbi_path) {
  // Cleared so an earlier error does not linger. The hook may write its own error here.
  m->job_error[0] = '\0';
  if (!m->content_selected || !m->sbi_hook) {
    hux_copy_text(m->job_error, kSbiNeedsDisc);
    return;
  }
  char result[kSbiPathSize] = "";
  const int ok = m->sbi_hook(m->content_path, sbi_path, result, sizeof result, m->job_error, sizeof m->job_error);
  // The hook writes into both buffers, so both are terminated in case it filled them. When the
  // hook fails, the current content is kept.
  m->job_error[sizeof m->job_error - 1] = '\0';
  result[sizeof result - 1] = '\0';
  // A hook that answers with another SBI file would send us round again.
  if (ok && !hux_path_is_sbi(result)) hux_model_select_content(m, result);
}

void clear_identity(LauncherModel* m) {
  m->content_size_text[0] = '\0';
  m->crc_match = m->sha256_match = m->sha1_match = 0;
  m->content_verdict = kContentNone;
  m->content_sha256_hex[0] = '\0';
  m->content_crc32_hex[0] = '\0';
  m->matched_dump_name[0] = '\0';
  m->content_message[0] = '\0';
  m->content_refused = 0;
  // These fields are filled only by check_content, which needs the hook, so they are reset only
  // when it exists. region_label points back at the cleared region text.
  if (m->rom_check_fn) {
    m->content_save_path[0] = '\0';
    m->battery_save_bytes = 0;
    m->battery_save_message[0] = '\0';
    m->has_battery_save = 0;
    m->content_region[0] = '\0';
    m->region_label = m->content_region;
  }
}

// What the game makes of the bytes: a refusal goes on the card in place of
// any other message (PLAY stays off), and a ROM the build takes without
// expecting a particular dump says so. An archive is asked too, so the card
// gives the host's own reason for it, the one its command line gives. The
// Region row and the battery save row follow the ROM.
void check_content(LauncherModel* m, const uint8_t* data, size_t size) {
  // Skipped when there is no game hook or when the file was found unreadable.
  if (!m->rom_check_fn || m->content_verdict == kContentUnreadable) return;
  const size_t skip = romid_copier_header_bytes(size);
  // The header region is read past any copier header and shown in parentheses, only when one is
  // found.
  if (const char* region = romid_header_region(data + skip, size - skip))
    std::snprintf(m->content_region, sizeof m->content_region, "(%s)", region);
  char why[512] = "";
  // Unlike hashing, the hook gets the whole file, headers included, and fills in the save path and
  // the battery save size.
  if (!m->rom_check_fn(m->rom_check_ctx, m->content_path, data, size, why, sizeof why, m->content_save_path,
                       sizeof m->content_save_path, &m->battery_save_bytes)) {
    m->content_refused = 1;
    // On refusal, any save details the hook wrote are dropped.
    m->content_save_path[0] = '\0';
    m->battery_save_bytes = 0;
    std::snprintf(m->content_message, sizeof m->content_message, "The game cannot play this file: %s.",
                  why[0] ? why : "it was refused");
    // A verified dump the game refuses is shown as not verified, and its message is replaced.
    if (m->content_verdict == kContentVerified) m->content_verdict = kContentNotVerified;
    host_say(stderr, "launcher: %s: %s\n", m->content_file_name, m->content_message);
    return;
  }
  m->has_battery_save = m->content_save_path[0] != '\0';
  // Added only when identification left no message and the host expects no particular dump.
  if (m->content_verdict == kContentNotVerified && !m->content_message[0] && !hux_model_expects_dump(m))
    std::snprintf(m->content_message, sizeof m->content_message,
                  "This build expects no particular dump: it plays any %s of a board it has.", noun(m));
}

void set_unreadable(LauncherModel* m, const char* message) {
  m->content_verdict = kContentUnreadable;
  hux_copy_text(m->content_message, message);
}

void set_size_text(LauncherModel* m, uint64_t length) {
  if (length == 0) return;
  // 131072 bytes make one Mbit; for example 4194304 bytes gives "4.00 MB (32 Mbit)". A length of
  // zero leaves the text empty, so it later becomes "--".
  std::snprintf(m->content_size_text, sizeof m->content_size_text, "%.2f MB (%" PRIu64 " Mbit)",
                double(length) / 1048576.0, length / 131072);
}

// Measures the content and, for a cartridge console, reads and identifies it.
void measure_and_identify(LauncherModel* m, bool path_fits) {
  // For a cartridge the cut path is marked unreadable. A disc console gets no verdict, and its
  // size stays "--".
  if (!path_fits) {
    // The path was cut to fit the model; the cut one may name another file.
    if (!disc_console(m)) set_unreadable(m, "This file could not be opened. It may have been moved or deleted.");
    return;
  }
  // Disc images are only measured here, never read whole.
  if (disc_console(m)) {
    uint64_t length = 0;
    if (hux_file_size(m->content_path, &length)) set_size_text(m, length);
    return;
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t length = 0;
  const HuxReadStatus status =
      hux_file_read_limited(m->content_path, hux_model_content_size_limit(m), &data, &size, &length);
  // The size text comes from the reported length for every status but cannot-open.
  if (status != kHuxReadCannotOpen) set_size_text(m, length);
  switch (status) {
    case kHuxReadOk:
      // A zero-byte file is marked unreadable and is never hashed.
      if (size > 0) {
        hux_model_identify_content(m, data, size);
        check_content(m, data, size);
      } else
        set_unreadable(m, "This file is empty.");
      break;
    case kHuxReadCannotOpen:
      set_unreadable(m, "This file could not be opened. It may have been moved or deleted.");
      break;
    case kHuxReadTooLarge:
      set_unreadable(m, "This file is too large to be a ROM.");
      break;
    case kHuxReadFailed:
      set_unreadable(m, "This file could not be read.");
      break;
  }
  // Runs on every status; data is still null when nothing was read.
  std::free(data);
}

}  // namespace

uint64_t hux_model_content_size_limit(const LauncherModel* m) {
  // Only the profile with id "nds" gets the larger limit.
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "nds") == 0 ? kContentLimitNds
                                                                                      : kContentLimitCartridge;
}

void hux_model_select_content(LauncherModel* m, const char* path) {
  if (!m) return;
  // With fixed content, only re-selecting the same path goes ahead, as a refresh; any other path,
  // or null, is ignored.
  if (m->content_fixed && !(path && std::strcmp(path, m->content_path) == 0)) return;
  // The SBI is sent to the hook before anything changes, so the disc it belongs to stays selected.
  if (path && std::strlen(path) >= 4 && hux_path_is_sbi(path)) {
    select_sbi(m, path);
    return;
  }

  m->job_error[0] = '\0';
  // An empty string counts as nothing selected.
  m->content_selected = has_text(path);
  hux_copy_text(m->content_path, m->content_selected ? path : "");
  // Measured on the original path, since the copy into content_path may have been cut short.
  const bool path_fits = !m->content_selected || std::strlen(path) < sizeof m->content_path;
  // Cleared here rather than in clear_identity; the patched ROM belonged to the previous content.
  m->content_sha1_hex[0] = '\0';
  m->patched_rom_path[0] = '\0';
  m->patched_rom_sha1[0] = '\0';

  if (m->content_selected) {
    const char* base = m->content_path;
    // The file name starts after the last separator of either kind.
    for (const char* p = m->content_path; *p; p++)
      if (*p == '/' || *p == '\\') base = p + 1;
    hux_copy_text(m->content_file_name, base);
  } else {
    hux_copy_text(m->content_file_name, "(none)");
  }

  clear_identity(m);
  if (m->content_selected) measure_and_identify(m, path_fits);
  if (!m->content_size_text[0]) hux_copy_text(m->content_size_text, kNoSize);
  // Another path to the paused game's bytes is that game: the host never
  // restarts on it, so the footer resumes. Looked at once, here.
  m->content_copy_of_paused = m->over_paused_game && m->content_selected && has_text(m->paused_rom_path) &&
                              std::strcmp(m->content_path, m->paused_rom_path) != 0 && !disc_console(m) &&
                              ingame_same_file_bytes(m->content_path, m->paused_rom_path);

  // The disc set and disc identity are refreshed on every selection, including when nothing is
  // selected.
  hux_model_match_disc(m);
  hux_model_probe_disc_identity(m);

  // crc_match is true only when the host gave a CRC-32, so the MSU-1 patch applies only to that
  // exact dump, and only while it is not yet patched.
  m->msu1_patch_applicable =
      m->msu1_offered && has_text(m->msu1_patch_path) && m->content_selected && m->crc_match && !m->msu1_patched;
  if (m->bios_used && m->bios_verify2_hook) hux_model_verify_bios(m);
}

char* hux_model_content_path(LauncherModel* m) { return m ? m->content_path : nullptr; }

const char* hux_model_launch_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_rom_path[0] ? m->patched_rom_path : m->content_path;
}

bool hux_model_launch_checks_out(LauncherModel* m) {
  // With no game hook, or on a disc console, there is nothing to check, so PLAY goes ahead.
  if (!m || !m->rom_check_fn || disc_console(m)) return true;
  const char* path = hux_model_launch_path(m);
  uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t length = 0;
  // The launch path is read afresh, and it is the patched ROM when one is prepared.
  const HuxReadStatus status = hux_file_read_limited(path, hux_model_content_size_limit(m), &data, &size, &length);
  char why[512] = "";
  // Whether it plays is all PLAY asks: no save path (that would hash the ROM).
  bool ok = status == kHuxReadOk && size > 0 &&
            m->rom_check_fn(m->rom_check_ctx, path, data, size, why, sizeof why, nullptr, 0, nullptr);
  std::free(data);
  if (ok) return true;
  // A reason is supplied when the hook gave none or never ran, for example because the file was
  // empty or the read failed.
  if (!why[0])
    std::snprintf(why, sizeof why, "%s", status == kHuxReadOk ? "the file is empty" : "the file could not be read");
  // Setting the refusal makes the status text and the refused predicate report it from now on.
  m->content_refused = 1;
  std::snprintf(m->content_message, sizeof m->content_message, "The game cannot play this file: %s.", why);
  hux_copy_text(m->status_line, m->content_message);
  host_say(stderr, "launcher: %s\n", m->content_message);
  return false;
}

bool hux_model_content_verified(const LauncherModel* m) {
  return m && m->content_selected && m->content_verdict == kContentVerified;
}

int hux_model_content_status_text(const LauncherModel* m, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = '\0';
  if (!m) return 0;
  const char* n = noun(m);
  // A file the game refused is told apart from one it merely does not know.
  if (m->content_selected && m->content_refused) return std::snprintf(out, size, "Cannot play this file");
  switch (m->content_verdict) {
    case kContentVerified:
      return std::snprintf(out, size, "%s verified", n);
    case kContentNotVerified:
      return std::snprintf(out, size, "%s not verified", n);
    case kContentWrongDump:
      return std::snprintf(out, size, "Wrong %s", n);
    case kContentUnknown:
      return std::snprintf(out, size, "%s not recognized", n);
    case kContentArchive:
      return std::snprintf(out, size, "Archive, not a %s", n);
    case kContentUnreadable:
      return std::snprintf(out, size, "%s unreadable", n);
    default:
      // Reached for kContentNone. A selected file with no verdict reads as not recognised.
      return m->content_selected ? std::snprintf(out, size, "%s not recognized", n)
                                 : std::snprintf(out, size, "No %s loaded", n);
  }
}

int hux_model_content_details_text(const LauncherModel* m, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = '\0';
  if (!m) return 0;
  char required[640], status[64];
  hux_model_required_rom_text(m, required, sizeof required);
  hux_model_content_status_text(m, status, sizeof status);
  str_appendf(out, size, "%s: %s\n", has_text(m->title) ? m->title : "", status);
  str_appendf(out, size, "File: %s\n", m->content_selected ? m->content_path : "(none)");
  // Checksums are listed only after identification; clearing the identity leaves the SHA-256 text
  // empty.
  if (m->content_sha256_hex[0]) {
    str_appendf(out, size, "SHA-256: %s\n", m->content_sha256_hex);
    str_appendf(out, size, "SHA-1: %s\n", m->content_sha1_hex);
    str_appendf(out, size, "CRC32: %s\n", m->content_crc32_hex);
  }
  if (m->matched_dump_name[0]) str_appendf(out, size, "Identified as: %s\n", m->matched_dump_name);
  if (required[0]) str_appendf(out, size, "Required: %s\n", required);
  if (m->content_message[0]) str_appendf(out, size, "%s\n", m->content_message);
  // The length of the whole text that was built.
  return int(std::strlen(out));
}

bool hux_model_catalog_has_title_dump(const LauncherModel* m) {
  if (!m || !m->catalog) return false;
  for (int i = 0; i < m->catalog_count; i++)
    if (m->catalog[i].title_match) return true;
  return false;
}

bool hux_model_expects_dump(const LauncherModel* m) {
  return m && (m->has_expected_crc32 || m->expected_sha256_count > 0 || m->expected_sha1_count > 0 ||
               hux_model_catalog_has_title_dump(m));
}

bool hux_model_content_refused(const LauncherModel* m) {
  // Disc consoles always give false.
  if (!m || !m->content_selected || disc_console(m)) return false;
  // An archive or a file that could not be read never reaches the game's
  // check: its verdict is the refusal.
  return m->content_verdict == kContentArchive || m->content_verdict == kContentUnreadable || m->content_refused;
}

bool hux_model_content_unplayable(const LauncherModel* m) {
  if (hux_model_content_refused(m)) return true;
  if (!m || !m->content_selected || disc_console(m)) return false;
  // For example, when the host expects a dump and a title row matched by CRC-32 alone left the
  // file not verified, the file is unplayable.
  return hux_model_expects_dump(m) && m->content_verdict != kContentVerified;
}

bool hux_model_ready_to_play(const LauncherModel* m) {
  // A size of "--" means the file was never measured, so PLAY stays off.
  if (!m || !m->content_selected || std::strcmp(m->content_size_text, kNoSize) == 0) return false;
  // An enabled ROM patch with no patch file chosen blocks PLAY.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return false;
  if (disc_console(m)) {
    // Disc consoles skip the cartridge verdict and depend only on disc_state, which must not be 0
    // or 3.
    if (m->disc_state == 0 || m->disc_state == 3) return false;
  } else if (hux_model_content_unplayable(m)) {
    return false;
  }
  if (m->bios_used && !m->bios_ok) return false;
  // Every other check has passed; PLAY still waits while a job runs.
  return !m->job_running;
}

bool hux_model_mods_editable(const LauncherModel* m) {
  if (!m || m->disc_check_close || m->job_running) return false;
  if (!disc_console(m)) return true;
  // A disc console allows mod edits only with a disc selected and disc_state 1.
  return m->content_selected && m->content_path[0] && m->disc_state == 1;
}
