/*
 * Serves the disc rows the host lists for a multi-disc title, together with the player's own path
 * for each, and uses disc_index as the current disc. Index accessors check bounds and answer 0 or
 * "" when out of range or when there are no rows. Changing the current disc, or its path,
 * reselects the content. match_disc maps a content selection back to a row, and locate_other_discs
 * fills missing paths from the name of one disc found on disk. probe_disc_identity fills the
 * disc_* fields from the host hook, the profile function or a default.
 */
#include "launcher/consoles/discs.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "host/app/working_folder.h"
#include "launcher/content/content_identity.h"
#include "launcher/content/content_selection.h"
#include "launcher/text_copy.h"

namespace {

constexpr char kSbiNeedsDisc[] = "Select a supported disc first, then select its matching SBI file.";
// The serial shown for a disc when the host cannot tell one (a disc console
// without an identity hook): the launcher accepts the disc as it is.
constexpr char kDefaultDiscSerial[] = "UNKNOWN";

// Also false when the host lists no rows, whatever disc_count says.
bool valid(const LauncherModel* m, int i) { return m && m->disc_rows && i >= 0 && i < m->disc_count; }

// A fixed-size text from a host record, which need not end in a NUL.
template <size_t N, size_t M>
void copy_field(char (&dst)[N], const char (&src)[M]) {
  // strnlen stops at M, so a field without a NUL is read to its end; a full 16-byte field copied
  // into an 8-byte buffer keeps 7 characters.
  const size_t n = strnlen(src, M);
  const size_t keep = n < N - 1 ? n : N - 1;
  std::memcpy(dst, src, keep);
  dst[keep] = '\0';
}

void clear_identity(LauncherModel* m) {
  m->disc_serial[0] = m->disc_region[0] = m->disc_title[0] = m->disc_netplay_message[0] = '\0';
  m->disc_iso_header_ok = 0;
  m->disc_state = m->disc_track_count = m->disc_netplay_ok = m->disc_sbi_state = 0;
}

void take_identity(LauncherModel* m, const DiscIdentityResult& r) {
  copy_field(m->disc_serial, r.serial);
  copy_field(m->disc_region, r.region);
  m->disc_iso_header_ok = r.iso_header_ok != 0;
  m->disc_state = r.state;
  m->disc_track_count = r.track_count;
  m->disc_netplay_ok = r.netplay_ok;
  copy_field(m->disc_title, r.title);
  copy_field(m->disc_netplay_message, r.netplay_message);
  m->disc_sbi_state = r.sbi_state;
}

}  // namespace

int hux_model_disc_count(const LauncherModel* m) { return m && m->disc_rows ? m->disc_count : 0; }

int hux_model_disc_number(const LauncherModel* m, int i) {
  if (!valid(m, i)) return 0;
  // Rows numbered below 1 fall back to their position, so row 0 becomes disc 1.
  return m->disc_rows[i].number >= 1 ? m->disc_rows[i].number : i + 1;
}

const char* hux_model_disc_label(LauncherModel* m, int i) {
  if (!valid(m, i)) return "";
  const char* label = m->disc_rows[i].label;
  if (label && *label) return label;
  // The label is built in the model's buffer for this row and is overwritten by the next call for
  // the same row.
  std::snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", hux_model_disc_number(m, i));
  return m->disc_labels[i];
}

const char* hux_model_disc_path(const LauncherModel* m, int i) {
  if (!valid(m, i)) return "";
  if (m->disc_paths[i][0]) return m->disc_paths[i];
  return m->disc_rows[i].default_path ? m->disc_rows[i].default_path : "";
}

bool hux_model_disc_present(const LauncherModel* m, int i) {
  const char* path = hux_model_disc_path(m, i);
  return *path && file_exists(path);
}

const char* hux_model_disc_default_name(const LauncherModel* m, int i) {
  if (!valid(m, i) || !m->disc_rows[i].default_path) return "";
  const char* base = m->disc_rows[i].default_path;
  // The part after the last slash or backslash; "cd/Disc2.cue" gives "Disc2.cue".
  for (const char* p = base; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

int hux_model_current_disc(const LauncherModel* m) {
  const int n = hux_model_disc_count(m);
  if (n < 1) return -1;
  // disc_index is clamped into the rows, so -1 comes back only when there are none; an index of 5
  // with 3 rows gives 2.
  return m->disc_index < 0 ? 0 : m->disc_index >= n ? n - 1 : m->disc_index;
}

int hux_model_located_disc_count(const LauncherModel* m) {
  int located = 0;
  for (int i = 0; i < hux_model_disc_count(m); i++) located += hux_model_disc_present(m, i);
  return located;
}

void hux_model_select_disc(LauncherModel* m, int i) {
  // Selecting the current disc again does not reload the content.
  if (!valid(m, i) || i == hux_model_current_disc(m)) return;
  m->disc_index = i;
  hux_model_select_content(m, hux_model_disc_path(m, i));
}

void hux_model_set_disc_path(LauncherModel* m, int i, const char* path) {
  if (!valid(m, i)) return;
  char chosen[kModelPathSize];
  hux_copy_text(chosen, path);
  // An SBI file is not stored as a disc path: the hook combines it with the disc's path, and its
  // result is stored instead.
  if (hux_path_is_sbi(path)) {
    const char* disc = hux_model_disc_path(m, i);
    if (!*disc || !m->sbi_hook) {
      hux_copy_text(m->job_error, kSbiNeedsDisc);
      return;
    }
    char result[kModelPathSize] = "";
    const int ok = m->sbi_hook(disc, path, result, sizeof result, m->job_error, sizeof m->job_error);
    // The hook's error and result need not end in a NUL, so both are cut at their last byte.
    m->job_error[sizeof m->job_error - 1] = '\0';
    // A refused SBI leaves the path unchanged and its error in job_error.
    if (!ok) return;
    result[sizeof result - 1] = '\0';
    hux_copy_text(chosen, result);
  }
  hux_copy_text(m->disc_paths[i], chosen);
  if (i == hux_model_current_disc(m)) hux_model_select_content(m, hux_model_disc_path(m, i));
}

void hux_model_match_disc(LauncherModel* m) {
  if (!m) return;
  const int n = hux_model_disc_count(m);
  if (n < 1) {
    m->disc_index = -1;
    return;
  }
  if (m->disc_index < 0 || m->disc_index >= n) m->disc_index = 0;
  bool matched = false;
  if (m->content_path[0]) {
    for (int i = 0; i < n && !matched; i++)
      if (hux_path_same_name(hux_model_disc_path(m, i), m->content_path)) {
        m->disc_index = i;
        matched = true;
      }
  }
  // Selected content that matches no row becomes the path of the current disc.
  if (!matched && m->content_selected) hux_copy_text(m->disc_paths[m->disc_index], m->content_path);
  // settings.disc_number follows the row's number, not its position.
  m->settings.disc_number = hux_model_disc_number(m, m->disc_index);
}

int hux_model_locate_other_discs(LauncherModel* m) {
  const int n = hux_model_disc_count(m);
  if (n < 2) return 0;
  int found = -1;
  for (int i = 0; i < n && found < 0; i++)
    if (hux_model_disc_present(m, i)) found = i;
  if (found < 0) return 0;
  char base[kModelPathSize];
  hux_copy_text(base, hux_model_disc_path(m, found));
  const int base_number = hux_model_disc_number(m, found);
  int located = 0;
  for (int j = 0; j < n; j++) {
    // Skips the base disc, discs already present and rows that share the base's number.
    if (j == found || hux_model_disc_present(m, j) || hux_model_disc_number(m, j) == base_number) continue;
    bool done = false;
    // Tries "disc" before "cd" and blank 1 before 0; the first existing file wins and ends the
    // tries for this disc.
    for (const char* word : {"disc", "cd"})
      for (int blank : {1, 0}) {
        if (done) break;
        char candidate[kModelPathSize];
        if (hux_disc_name_with_number(base, word, blank, base_number, hux_model_disc_number(m, j), candidate,
                                      sizeof candidate) > 0 &&
            candidate[0] && file_exists(candidate)) {
          // Goes through set_disc_path, so finding the current disc reselects the content.
          hux_model_set_disc_path(m, j, candidate);
          located++;
          done = true;
        }
      }
  }
  return located;
}

void hux_model_probe_disc_identity(LauncherModel* m) {
  if (!m || !m->profile || m->profile->media_kind != 1) return;
  clear_identity(m);
  DiscIdentityResult r{};
  // With content selected, the host hook decides alone: a refusal leaves the identity cleared, and
  // the profile function is not tried.
  if (m->disc_identity_hook && m->content_selected) {
    if (m->disc_identity_hook(m->content_path, &r)) {
      take_identity(m, r);
      // When the host asks to close, the launcher quits instead of launching.
      if (r.close_launcher) {
        m->disc_check_close = 1;
        m->launch_result = kLaunchQuit;
      }
    }
    return;
  }
  // The profile's function is asked even with no content, with "" as the path.
  if (m->profile->disc_identity_fn && m->profile->disc_identity_fn(m->content_selected ? m->content_path : "", &r)) {
    take_identity(m, r);
    return;
  }
  if (!m->content_selected) return;
  // With content but no source that answers, the disc is accepted as it is: default serial, the
  // region label or "NTSC-U", a good header and state 1.
  hux_copy_text(m->disc_serial, kDefaultDiscSerial);
  hux_copy_text(m->disc_region, m->region_label && *m->region_label ? m->region_label : "NTSC-U");
  m->disc_iso_header_ok = 1;
  m->disc_state = 1;
}
