/*
 * Carries out the Mods page's logic over the provider table in the model's `mods` field. An edit
 * checks the model, the provider and the slot it needs. It then copies ids out of the fixed-size
 * record fields with field() and calls the slot. The result goes into status_line through
 * answered, set_status or hux_mods_set_failed. Edits that can change what the game needs then call
 * hux_mods_changed, which verifies the BIOS again. Searches join a record's fields into one text
 * and look for the search text in it, ignoring ASCII case. The other helpers compute plain values
 * for the view: option numbers, author-line pieces, and a resource row's colour, button and path
 * tail.
 */
#include "launcher/jobs/mod_edits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/text_util.h"
#include "launcher/consoles/bios.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/mod_calls.h"
#include "launcher/jobs/mod_files.h"
#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/window/picker_browser.h"

namespace {

// The package format of the launcher family's own mod system, offered when
// the provider names none.
constexpr const char kFallbackExtension[] = ".zip";
constexpr const char kFallbackLabel[] = "Mod package (.zip)";

// Reads up to the first NUL, or all N bytes when there is none, so an unterminated provider field
// is never read past its array.
template <size_t N>
std::string field(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

void set_status(LauncherModel* m, const std::string& text) {
  str_copy_utf8(m->status_line, sizeof m->status_line, text.data(), text.size());
}

// Folds only A to Z. Bytes of other UTF-8 characters stay as they are, so non-ASCII letters match
// only in the same case.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool contains_nocase(const std::string& haystack, const char* search) {
  if (!search || !*search) return true;
  return lower(haystack).find(lower(search)) != std::string::npos;
}

// Compares byte by byte, so "Zoom" sorts before "audio".
int compare_fields(const std::string& a, const std::string& b) { return a.compare(b); }

const ModLauncherProvider* provider_of(const LauncherModel* m) { return m ? m->mods : nullptr; }

// A provider call's answer: a failure leaves the provider's sentence.
bool answered(LauncherModel* m, int result) {
  if (!result) hux_mods_set_failed(m);
  return result != 0;
}

}  // namespace

void hux_mods_set_failed(LauncherModel* m) {
  if (!m) return;
  const ModLauncherProvider* p = m->mods;
  hux_mods_failure_text(p ? p->provider_error : nullptr, p ? p->context : nullptr, m->status_line,
                        sizeof m->status_line);
}

void hux_mods_changed(LauncherModel* m) {
  if (m && m->bios_used && (m->bios_verify_hook || m->bios_verify2_hook)) hux_model_verify_bios(m);
}

// ---- Lists

bool hux_mods_feature_matches(const char* search, const ModFeatureInfo* f) {
  if (!search || !*search) return true;
  if (!f) return false;
  // The spaces stop one field from running into the next. For example, name "Fast" and id "Boot"
  // do not join into a match for "FastBoot".
  std::string text = field(f->name) + " " + field(f->feature_id) + " " + field(f->group) + " " + field(f->author) +
                     " " + field(f->description) + " " + field(f->package_name) + " " + field(f->package_id) + " " +
                     field(f->status);
  // Adds the tag word in the form hux_text gives it, so a search can find the word as it is
  // displayed.
  if (const char* tag = hux_mods_tag_word(f->tag)) text += std::string(" ") + hux_text(tag);
  return contains_nocase(text, search);
}

bool hux_mods_package_matches(const char* search, const ModPackageInfo* p) {
  if (!search || !*search) return true;
  if (!p) return false;
  return contains_nocase(field(p->name) + " " + field(p->id) + " " + field(p->author) + " " + field(p->description),
                         search);
}

bool hux_mods_order_less(const ModFeatureInfo& a, const ModFeatureInfo& b) {
  // Each key is consulted only while all earlier keys are equal.
  int c = compare_fields(field(a.group), field(b.group));
  if (!c) c = compare_fields(field(a.name), field(b.name));
  if (!c) c = compare_fields(field(a.package_id), field(b.package_id));
  if (!c) c = compare_fields(field(a.feature_id), field(b.feature_id));
  return c < 0;
}

const char* hux_mods_tag_word(int tag) { return tag == 1 ? "EXPERIMENTAL" : tag == 2 ? "DEVELOPER" : nullptr; }

const char* hux_mods_tag_explanation(int tag) {
  if (tag == 1)
    return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
           "looks wrong.";
  if (tag == 2)
    return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you "
           "are seeing it because this is a local build.";
  return nullptr;
}

const char* hux_mods_archive_extension(const ModLauncherProvider* p) {
  return p && p->archive_extension && *p->archive_extension ? p->archive_extension : kFallbackExtension;
}

const char* hux_mods_archive_label(const ModLauncherProvider* p) {
  return p && p->archive_filter_label && *p->archive_filter_label ? p->archive_filter_label : kFallbackLabel;
}

// ---- Edits

bool hux_mods_set_feature(LauncherModel* m, const ModFeatureInfo* f, bool enabled) {
  if (!m) return false;
  const ModLauncherProvider* p = m->mods;
  bool ok = false;
  // If any condition is unmet, or the provider refuses, `ok` stays false. hux_mods_changed runs in
  // either case.
  if (f && p && p->provider_feature_enable && hux_model_mods_editable(m) && hux_mods_feature_active(p, f)) {
    const std::string package = field(f->package_id), feature = field(f->feature_id);
    ok = p->provider_feature_enable(p->context, package.c_str(), feature.c_str(), enabled ? 1 : 0) != 0;
    // Missing files are asked for only after a successful switch on, never on a switch off.
    if (ok && enabled) hux_mods_request_missing(m, package.c_str(), feature.c_str(), 0);
  }
  if (!ok) hux_mods_set_failed(m);
  hux_mods_changed(m);
  return ok;
}

bool hux_mods_disable_all(LauncherModel* m) {
  const ModLauncherProvider* p = provider_of(m);
  if (!p || !p->provider_feature_count || !p->provider_feature_get || !p->provider_feature_enable) return false;
  // A negative count is treated as 0. The whole list is fetched before anything is switched, so a
  // failed fetch leaves every feature as it was.
  std::vector<ModFeatureInfo> features(size_t(std::max(0, p->provider_feature_count(p->context))));
  for (size_t i = 0; i < features.size(); ++i) {
    if (!p->provider_feature_get(p->context, int(i), &features[i])) {
      hux_mods_set_failed(m);
      return false;
    }
    features[i].package_id[sizeof features[i].package_id - 1] = '\0';
    features[i].feature_id[sizeof features[i].feature_id - 1] = '\0';
  }
  // `done` points into `features`, which is not resized after filling, so these pointers stay
  // valid during the rollback.
  std::vector<const ModFeatureInfo*> done;
  for (const ModFeatureInfo& f : features) {
    // Locked features and features that are already off are left alone, so they are not switched
    // back during a rollback either.
    if (hux_mods_feature_locked(p, &f) || !f.enabled) continue;
    if (p->provider_feature_enable(p->context, f.package_id, f.feature_id, 0)) {
      done.push_back(&f);
      continue;
    }
    // The provider's sentence is saved before the rollback calls, which could replace it.
    const char* said = p->provider_error ? p->provider_error(p->context) : nullptr;
    const std::string kept = said ? said : "";  // the next call may overwrite it
    for (auto it = done.rbegin(); it != done.rend(); ++it)
      p->provider_feature_enable(p->context, (*it)->package_id, (*it)->feature_id, (*it)->enabled);
    set_status(m, kept.empty() ? kModFailedText : kept);
    return false;
  }
  hux_mods_changed(m);
  set_status(m, hux_text(kModAllDisabledText));
  return true;
}

void hux_pick_done_install_mod(LauncherModel* m, const char* path) {
  const ModLauncherProvider* p = provider_of(m);
  // A null path means the picker was cancelled, and the status line is left untouched.
  if (!path || !m) return;
  if (p && p->provider_install && p->provider_install(p->context, path)) set_status(m, hux_text(kModInstalledText));
  else hux_mods_set_failed(m);
}

bool hux_mods_set_quick_mod(LauncherModel* m, const ModFeatureInfo* f, bool shown) {
  const ModLauncherProvider* p = provider_of(m);
  if (!p || !f || !p->set_quick_mod) return false;
  const std::string package = field(f->package_id), feature = field(f->feature_id);
  return answered(m, p->set_quick_mod(p->context, package.c_str(), feature.c_str(), shown ? 1 : 0));
}

bool hux_mods_set_option(LauncherModel* m, const char* package_id, const char* feature_id, const char* option_id,
                         const char* value) {
  const ModLauncherProvider* p = provider_of(m);
  if (!m || !package_id || !option_id || !value) return false;
  int result = 0;
  // A null feature_id selects the package-level slot. When the needed slot is missing, `result`
  // stays 0 and the failure sentence is shown.
  if (feature_id && p && p->provider_feature_set_option)
    result = p->provider_feature_set_option(p->context, package_id, feature_id, option_id, value);
  else if (!feature_id && p && p->provider_set_option)
    result = p->provider_set_option(p->context, package_id, option_id, value);
  const bool ok = answered(m, result);
  hux_mods_changed(m);
  return ok;
}

bool hux_mods_enable_package(LauncherModel* m, const char* package_id, bool enabled) {
  const ModLauncherProvider* p = provider_of(m);
  if (!p || !package_id || !p->provider_enable) return false;
  const bool ok = answered(m, p->provider_enable(p->context, package_id, enabled ? 1 : 0));
  hux_mods_changed(m);
  return ok;
}

bool hux_mods_select_version(LauncherModel* m, const char* package_id, const char* version) {
  const ModLauncherProvider* p = provider_of(m);
  if (!p || !package_id || !version || !p->provider_select) return false;
  return answered(m, p->provider_select(p->context, package_id, version));
}

bool hux_mods_remove_version(LauncherModel* m, const char* package_id, const char* version) {
  const ModLauncherProvider* p = provider_of(m);
  if (!p || !package_id || !version || !p->provider_remove) return false;
  if (!answered(m, p->provider_remove(p->context, package_id, version))) return false;
  // The selection moves up only after a successful removal, and never below 0.
  if (m->mods_selected_package > 0) --m->mods_selected_package;
  return true;
}

bool hux_mods_clear_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                             const ModResourceInfo* r) {
  const ModLauncherProvider* p = provider_of(m);
  if (!p || !r || !package_id || !feature_id || !p->provider_feature_resource_set_path) return false;
  const std::string id = field(r->id);
  // An empty path is what clears the selection.
  if (!answered(m, p->provider_feature_resource_set_path(p->context, package_id, feature_id, id.c_str(), "")))
    return false;
  set_status(m, field(r->label) + " selection cleared. Changes apply on PLAY.");
  return true;
}

bool hux_mods_open_resource_folder(LauncherModel* m, const ModResourceInfo* r,
                                   bool (*open_folder)(const char* folder, std::string* why)) {
  if (!m || !r || !open_folder) return false;
  std::string why;
  const std::string path = field(r->path);
  if (open_folder(path.c_str(), &why)) {
    set_status(m, field(r->label) + " opened.");
    return true;
  }
  // Uses a fixed reason when the opener gives none, so the line never ends with a bare colon.
  set_status(m, "Could not open folder: " + (why.empty() ? std::string("The system folder opener failed.") : why));
  return false;
}

// ---- Integer options

int64_t hux_mods_option_parse(const char* text, int64_t min) {
  // An empty text gives 0, not `min`. Examples: "12a" gives min, because of the leftover text.
  // "99999999999999999999" gives min through ERANGE. "-7" gives -7.
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno || end == text || *end) return min;
  return int64_t(v);
}

int64_t hux_mods_option_snap(int64_t value, int64_t min, int64_t max, int64_t step) {
  // Example: min 5, max 100, step 10. A value of 47 stays 47; off is (47-5)%10 = 2, so the result
  // is 45. A value of 200 clamps to 100; off is 95%10 = 5, so the result is 95.
  const int64_t v = value > max ? max : value;
  const int64_t clamped = v < min ? min : v;
  const uint64_t grid = step < 1 ? 1 : uint64_t(step);
  // clamped >= min, so the distance fits in 64 unsigned bits whatever the
  // bounds, and going back by less than it never passes min.
  const uint64_t off = (uint64_t(clamped) - uint64_t(min)) % grid;
  return int64_t(uint64_t(clamped) - off);
}

// ---- The author line

std::vector<HuxAuthorPiece> hux_mods_author_pieces(const char* author, const ModLinkInfo* links, int link_count) {
  std::vector<HuxAuthorPiece> pieces;
  if (!author || !*author) return pieces;
  const std::string text = author;
  // At most MOD_LINK_COUNT links are read. A negative link_count reads none.
  const int count = links ? std::min(link_count, MOD_LINK_COUNT) : 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < count; ++i) {
      const std::string name = field(links[i].name);
      // Skips links with no name, no URL, or a URL that fills its whole field without a NUL.
      if (name.empty() || !links[i].url[0] || strnlen(links[i].url, sizeof links[i].url) == sizeof links[i].url)
        continue;
      const size_t found = text.find(name, at);
      // The strict comparison keeps the earlier link in list order when two links are found at the
      // same place.
      if (found < best) {
        best = found;
        which = i;
      }
    }
    // When no link name appears after `at`, the rest of the text becomes one plain piece.
    if (which < 0) break;
    if (best > at) pieces.push_back({text.substr(at, best - at), nullptr});
    const size_t length = strnlen(links[which].name, sizeof links[which].name);
    // `url` points into `links`, so the pieces are usable only while that array lives. Example:
    // "By Ann and Bob" with links "Ann" and "Bob" gives "By ", Ann (linked), " and ", Bob
    // (linked).
    pieces.push_back({text.substr(best, length), links[which].url});
    at = best + length;
  }
  if (at < text.size()) pieces.push_back({text.substr(at), nullptr});
  return pieces;
}

// ---- Resource rows

namespace {
// A texture pack is recognised only by this exact description text.
bool is_texture_pack(const ModResourceInfo* r) { return field(r->file_description) == "HD texture pack"; }
bool begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

int hux_mods_resource_status_color(const ModResourceInfo* r) {
  if (!r) return kThemeLabel;
  // A satisfied texture pack is shown green, and any other satisfied resource in the link colour.
  if (r->satisfied) return is_texture_pack(r) ? kModStatusGreen : kThemeLink;
  const std::string status = field(r->status);
  // A resource that is not installed keeps the label colour, even when it is required.
  if (begins(status, "Not installed") || begins(status, "No texture pack installed")) return kThemeLabel;
  // Otherwise a resource that is unsatisfied but required, or that has a path set, gets the
  // warning colour.
  return r->required || r->path[0] ? kThemeWarning : kThemeLabel;
}

const char* hux_mods_resource_button(const ModResourceInfo* r) {
  if (!r) return "Select file";
  if (is_texture_pack(r)) return "Select Texture Pack Folder";
  const bool folder = hux_picker_is_folder_kind(r);
  if (r->path[0]) return folder ? "Change folder" : "Change file";
  return folder ? "Select folder" : "Select file";
}

const char* hux_mods_path_tail(const char* path) {
  if (!path) return "";
  const char* tail = path;
  // Both separators count, and the result points into `path`. For example, "a/b\c.zip" gives
  // "c.zip", and a trailing separator gives "".
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') tail = p + 1;
  return tail;
}
