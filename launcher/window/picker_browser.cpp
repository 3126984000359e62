/*
 * Runs file and folder requests through the system dialog when one can run, and otherwise through
 * one built-in browser whose state lives in a file-scope PickerBrowser. hux_view_pick tries the
 * dialog first. On any answer other than chosen or cancelled, it sets native_picker_failed and
 * hands the same request to hux_picker_open_builtin, which resets the browser and fills its folder
 * and name fields. The view then calls the control functions below. They read and write the fields
 * through set_field and field_path, so a field the player has not touched still stands for the raw
 * path behind its printable text. hux_picker_main_check validates the main button, and
 * hux_picker_finish resets the browser and calls the completion.
 */
#include "launcher/window/picker_browser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/text_util.h"
#include "host/app/rom_choice.h"
#include "launcher/window/emoji.h"
#include "launcher/window/file_picker.h"
#include "platform/file_dialog.h"
#include "mods/mod_launcher_provider.h"

namespace fs = std::filesystem;

// Once set, every later hux_view_pick skips the system dialog; nothing in this file clears it.
bool native_picker_failed = false;

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr size_t kNativeResultSize = 512;

// reset_browser replaces this with a default-constructed PickerBrowser, which drops any completion
// it held without calling it.
PickerBrowser g_browser;

template <size_t N>
void put(char (&dst)[N], const std::string& text) {
  // The bound comes from the array's type, so a caller cannot pass a wrong size; truncation is
  // left to str_copy_utf8.
  str_copy_utf8(dst, N, text.data(), text.size());
}

// Lowers only A-Z. Bytes above 0x7F are left as they are, so matching and sorting ignore case for
// ASCII letters only.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool exists(const std::string& path) {
  // The error-code overloads keep an unreadable path from throwing; any error reads as false.
  std::error_code ec;
  return !path.empty() && fs::exists(fs::path(path), ec);
}

// Follows links: a link to a folder is a folder.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(fs::path(path), ec);
}

std::string current_folder() {
  std::error_code ec;
  const fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// The path without separators at its end ("/" stays).
std::string trim_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Absolute without resolving links; as given when that fails.
std::string absolute(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::absolute(fs::path(path), ec);
  // lexically_normal folds "." and "x/.." by text alone, so "/a/b/../c" gives "/a/c" even when b
  // is a link.
  return ec ? path : p.lexically_normal().string();
}

void set_message(const char* text) { put(g_browser.message, text ? std::string(text) : std::string()); }

// Into a field: the path, and what the field shows for it.
void set_field(char (&field)[kPickerFieldSize], std::string* path, std::string* shown, const std::string& value) {
  *path = value;
  // *shown is read back from the field after the copy, so it equals what the field holds even when
  // put cut the text short.
  put(field, hux_picker_printable(value));
  *shown = field;
}

std::string field_path(const char* field, const std::string& path, const std::string& shown) {
  // A field still equal to what set_field wrote stands for the stored raw path, which may hold
  // bytes shown as U+FFFD.
  return shown == field ? path : std::string(field);
}

void reset_browser() { g_browser = PickerBrowser(); }

const char* default_title(int kind) {
  return kind == kPickFolder ? "Select folder" : kind == kPickSave ? "Save file" : "Select file";
}

void pick(LauncherModel* m, int kind, const char* title, std::vector<std::string> patterns, const char* description,
          PickerCompletion completion) {
  // Start path, inline_browser and any_file keep their defaults, so the default start and the
  // modal popup apply. A null title or description becomes empty, which later means the kind's
  // default title or no description.
  PickerRequest r;
  r.kind = kind;
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.description = description ? description : "";
  r.completion = std::move(completion);
  hux_view_pick(m, std::move(r));
}

// The name field as a full path: a name typed without a folder belongs to
// the folder shown. Empty for an empty name.
std::string name_full_path() {
  const std::string name = hux_picker_name_path();
  if (name.empty()) return name;
  // An absolute name replaces the folder in the join, so "/tmp/x" stays as it is, while "x" in
  // folder "/home/p" gives "/home/p/x".
  return absolute((fs::path(hux_picker_folder_path()) / fs::path(name)).string());
}

void complete(PickerCompletion& completion, const char* path) {
  // An empty completion is skipped rather than called.
  if (completion) completion(path);
}

}  // namespace

PickerBrowser* hux_picker_browser(void) { return &g_browser; }

std::string hux_picker_printable(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    uint32_t c = 0;
    const size_t used = hux_utf8_decode(bytes.data() + i, bytes.size() - i, &c);
    // U+FFFD counts as invalid only when one byte was used, so a genuine three-byte U+FFFD in a
    // name is copied through.
    const bool invalid = c == 0xFFFD && used == 1;
    // C0 controls, DEL and C1 (0x80-0x9F) each become one replacement; "a\tb" shows as "a",
    // U+FFFD, "b".
    if (invalid || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) out += kReplacement;
    else out.append(bytes, i, used);
    // A zero length still advances one byte, so the loop always ends.
    i += used ? used : 1;
  }
  return out;
}

void hux_view_pick(LauncherModel* m, PickerRequest request) {
  // Without a system dialog (none on this system, or one failed already) the
  // built-in browser opens at once.
  if (native_picker_failed || !platform_file_dialog_native_available()) {
    // This is set even when no dialog exists, so the test above short-circuits from then on.
    native_picker_failed = true;
    hux_picker_open_builtin(m, std::move(request));
    return;
  }
  std::string start = hux_picker_default_folder(m, request.start_path);
  // A folder start is passed with exactly one trailing slash, so "/home/p//" becomes "/home/p/"; a
  // file start is passed as it is.
  if (is_folder(start)) start = trim_separators(absolute(start)) + "/";
  std::vector<const char*> patterns;
  for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
  const char* title = request.title.empty() ? nullptr : request.title.c_str();
  const char* description = request.description.empty() ? nullptr : request.description.c_str();
  const char* const* list = patterns.empty() ? nullptr : patterns.data();
  const int count = int(patterns.size());
  char result[kNativeResultSize];
  // This stays unavailable for an unknown kind, which then falls through to the built-in browser.
  int answer = kPickerUnavailable;
  switch (request.kind) {
    case kPickOpen:
      answer = hux_picker_open_file(title, list, count, description, result, sizeof result, start.c_str());
      break;
    case kPickSave:
      answer = hux_picker_save_file(title, list, count, description, result, sizeof result, start.c_str());
      break;
    case kPickFolder:
      // The folder dialog gets the request's own start path or null, not the computed default.
      answer = hux_picker_select_folder(title, request.start_path.empty() ? nullptr : request.start_path.c_str(),
                                        result, sizeof result);
      break;
    default:
      break;
  }
  // Chosen passes the buffer and cancelled passes null; both end the request without marking the
  // dialog as failed.
  if (answer == kPickerChosen || answer == kPickerCancelled) {
    complete(request.completion, answer == kPickerChosen ? result : nullptr);
    return;
  }
  native_picker_failed = true;
  hux_picker_open_builtin(m, std::move(request));
}

void hux_view_pick_open(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                        const char* description, PickerCompletion completion) {
  pick(m, kPickOpen, title, std::move(patterns), description, std::move(completion));
}

void hux_view_pick_save(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                        const char* description, PickerCompletion completion) {
  pick(m, kPickSave, title, std::move(patterns), description, std::move(completion));
}

void hux_view_pick_folder(LauncherModel* m, const char* title, PickerCompletion completion) {
  pick(m, kPickFolder, title, {}, nullptr, std::move(completion));
}

void hux_picker_open_builtin(LauncherModel* m, PickerRequest request) {
  // Resetting first drops an open browser's completion uncalled and clears its listing cache and
  // message.
  reset_browser();
  PickerBrowser& b = g_browser;
  b.open = true;
  b.kind = request.kind;
  b.inline_browser = request.inline_browser != 0;
  b.any_file = request.any_file != 0;
  b.patterns = std::move(request.patterns);
  b.description = std::move(request.description);
  b.completion = std::move(request.completion);
  put(b.title, request.title.empty() ? std::string(default_title(b.kind)) : request.title);

  std::string start = hux_picker_default_folder(m, request.start_path);
  // For open or save, an existing file start splits into name and folder, so "/roms/a.gb" gives
  // name "a.gb" in folder "/roms".
  if (exists(start) && !is_folder(start) && b.kind != kPickFolder) {
    const fs::path p(absolute(trim_separators(start)));
    set_field(b.name, &b.name_path, &b.name_shown, p.filename().string());
    start = p.parent_path().string();
  }
  // The current folder is the fallback when neither the start nor a file's parent is a folder.
  if (!is_folder(start)) start = current_folder();
  set_field(b.folder, &b.folder_path, &b.folder_shown, absolute(trim_separators(start)));
  b.focus_name = true;
}

void hux_picker_finish(const char* path) {
  // The completion is moved out before the reset so it survives it. It then runs against a fresh
  // browser, so a picker it opens is not cleared afterwards.
  PickerCompletion completion = std::move(g_browser.completion);
  reset_browser();
  complete(completion, path);
}

std::string hux_picker_default_folder(const LauncherModel* m, const std::string& start_path) {
  // An existing start path is returned as given, file or folder, and is not made absolute here.
  if (exists(start_path)) return start_path;
  // The chosen game's folder, not the game: its name in the field would be
  // the answer to a question about another file.
  if (m && m->content_path[0] && exists(m->content_path)) {
    const std::string folder = fs::path(absolute(m->content_path)).parent_path().string();
    if (is_folder(folder)) return folder;
  }
  // This is the folder holding the file named by the variable, used only when that folder exists.
  if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH"); app && *app) {
    const std::string folder = fs::path(app).parent_path().string();
    if (exists(folder)) return folder;
  }
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return current_folder();
}

bool hux_picker_matches(const std::vector<std::string>& patterns, const std::string& path) {
  if (patterns.empty()) return true;
  const std::string name = lower(fs::path(path).filename().string());
  for (const std::string& raw : patterns) {
    if (raw.empty()) continue;
    const std::string p = lower(raw);
    if (p == "*" || p == "*.*") return true;
    // A "*" prefix matches by suffix. For "*.gb", n = 3 and the name's last three bytes are
    // compared with ".gb", so "Zelda.GB" lowers to "zelda.gb" and matches.
    if (p.size() >= 2 && p[0] == '*') {
      const size_t n = p.size() - 1;
      if (name.size() >= n && name.compare(name.size() - n, n, p, 1, n) == 0) return true;
    } else if (name == p) {
      return true;
    }
  }
  return false;
}

bool hux_picker_matches_patterns(const std::string& path) { return hux_picker_matches(g_browser.patterns, path); }

bool hux_picker_entry_less(const PickerEntry& a, const PickerEntry& b) {
  // When exactly one entry is a folder, it sorts first; otherwise the lowered file names decide.
  if (a.folder != b.folder) return a.folder;
  return lower(fs::path(a.path).filename().string()) < lower(fs::path(b.path).filename().string());
}

std::string hux_picker_file_url(const std::string& path) {
  // A Linux path is taken as it is: "\" is an ordinary byte of a name, and a
  // path's leading "//" names the root like "/".
  size_t start = 0;
  while (start + 1 < path.size() && path[start] == '/' && path[start + 1] == '/') ++start;
  const std::string text = path.substr(start);
  std::string url = !text.empty() && text[0] == '/' ? "file://" : "file:///";
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      url += char(c);
    } else {
      // Upper-case hex from the two nibbles, so a space (0x20) becomes "%20"; each byte of a UTF-8
      // name is encoded separately.
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool hux_picker_plain_folder(const std::string& path) {
  if (path.empty()) return false;
  const std::string p = trim_separators(path);
  struct stat self {}, parent {};
  if (::lstat(p.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;  // a link is not S_ISDIR here
  // The parent is reached through "..", so "/" is compared with itself and passes.
  if (::stat((p == "/" ? p : p + "/..").c_str(), &parent) != 0) return false;
  return parent.st_dev == self.st_dev;  // another device: a mount point
}

bool hux_picker_folder_url(const char* folder, std::string* url, std::string* error) {
  url->clear();
  error->clear();
  if (!folder || !*folder) {
    *error = "No folder selected.";
    return false;
  }
  std::error_code ec;
  const fs::path p = fs::absolute(fs::path(folder), ec);
  // Only a failure to look at the path matters here; existence is left to hux_picker_plain_folder.
  if (!ec) (void)fs::symlink_status(p, ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  if (!hux_picker_plain_folder(p.string())) {
    *error = "The selected folder does not exist.";
    return false;
  }
  *url = hux_picker_file_url(p.lexically_normal().string());
  return true;
}

bool hux_picker_is_folder_kind(const ModResourceInfo* resource) {
  if (!resource) return false;
  // The kind array may lack a terminator, so strnlen bounds it by the array's size.
  const std::string kind(resource->kind, strnlen(resource->kind, sizeof resource->kind));
  return kind == "directory" || kind == "folder";
}

// ---- The browser's controls

std::string hux_picker_folder_path(void) {
  return field_path(g_browser.folder, g_browser.folder_path, g_browser.folder_shown);
}

std::string hux_picker_name_path(void) {
  return field_path(g_browser.name, g_browser.name_path, g_browser.name_shown);
}

void hux_picker_set_folder(const std::string& path) {
  set_field(g_browser.folder, &g_browser.folder_path, &g_browser.folder_shown, path);
}

void hux_picker_set_name(const std::string& path) {
  set_field(g_browser.name, &g_browser.name_path, &g_browser.name_shown, path);
  // Any change to the name, even from a row click, needs a fresh Overwrite press.
  g_browser.overwrite_armed = false;
}

void hux_picker_name_edited(void) {
  g_browser.overwrite_armed = false;
  set_message("");  // a refusal's sentence spoke of the text before
}

void hux_picker_folder_entered(void) {
  set_message(is_folder(hux_picker_folder_path()) ? "" : "That folder does not exist or cannot be opened.");
}

void hux_picker_go_up(void) {
  const fs::path here(absolute(trim_separators(hux_picker_folder_path())));
  const fs::path parent = here.parent_path();
  // The parent of "/" is "/" itself, so at the root nothing changes.
  if (parent.empty() || parent == here) return;
  hux_picker_set_folder(parent.string());
  hux_picker_set_name("");
  set_message("");
}

void hux_picker_go_home(void) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return;
  hux_picker_set_folder(home);
  hux_picker_set_name("");
  set_message("");
}

const std::vector<PickerEntry>& hux_picker_listing(double now) {
  PickerBrowser& b = g_browser;
  const std::string folder = hux_picker_folder_path();
  // Listed at 10.0, a call at 10.6 reuses the rows and one at 11.0 reads again. A now earlier than
  // listed_at also forces a read.
  if (b.listed && folder == b.listed_folder && now - b.listed_at < kPickerRelistSeconds && now >= b.listed_at)
    return b.entries;
  b.listed = true;
  b.listed_folder = folder;
  b.listed_at = now;
  b.entries.clear();
  std::error_code ec;
  // An empty folder field lists the current folder.
  fs::directory_iterator it(fs::path(folder.empty() ? "." : folder), ec);
  b.list_failed = bool(ec);
  if (ec) {
    // An existing message, such as a refusal, is kept.
    if (!b.message[0]) set_message("Unable to open this folder.");
    return b.entries;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure partway through keeps the rows read so far and still sorts them; list_failed stays
    // false.
    if (ec) break;
    std::error_code type_ec;
    // A row whose type cannot be read counts as a file and must pass the patterns.
    const bool folder_row = it->is_directory(type_ec);
    const std::string path = it->path().string();
    if (!folder_row && (b.kind == kPickFolder || !hux_picker_matches_patterns(path))) continue;
    b.entries.push_back({path, hux_picker_printable(it->path().filename().string()), folder_row});
  }
  std::sort(b.entries.begin(), b.entries.end(), hux_picker_entry_less);
  return b.entries;
}

void hux_picker_choose_entry(const PickerEntry& entry) {
  if (entry.folder) {
    hux_picker_set_folder(entry.path);
    hux_picker_set_name("");
  } else {
    hux_picker_set_name(entry.path);
  }
  set_message("");
}

void hux_picker_highlight_entry(const PickerEntry& entry) {
  if (!entry.folder) {
    // This returns before set_name when the row is already the selection, so an armed Overwrite
    // stays armed.
    if (hux_picker_entry_selected(entry)) return;
    hux_picker_set_name(entry.path);
  } else {
    // Only an open request with a non-empty name clears it; a name typed to save as stays.
    if (g_browser.kind != kPickOpen || !g_browser.name[0]) return;
    hux_picker_set_name("");
  }
  set_message("");
}

bool hux_picker_entry_selected(const PickerEntry& entry) {
  // Both sides are compared in absolute form, so a name typed relative to the shown folder still
  // selects its row.
  return !entry.folder && g_browser.name[0] && name_full_path() == absolute(entry.path);
}

const char* hux_picker_main_label(void) {
  switch (g_browser.kind) {
    case kPickFolder:
      return "Use this folder";
    case kPickSave:
      return g_browser.overwrite_armed ? "Overwrite" : "Save here";
    default:
      return "Use selected file";
  }
}

bool hux_picker_main_check(std::string* out) {
  PickerBrowser& b = g_browser;
  const std::string folder = hux_picker_folder_path();
  if (b.kind == kPickFolder) {
    // The folder must be neither a link nor a mount point; it is returned absolute without
    // trailing slashes.
    if (!hux_picker_plain_folder(folder)) {
      set_message("Open an existing folder first.");
      return false;
    }
    *out = absolute(trim_separators(folder));
    return true;
  }
  const std::string name = hux_picker_name_path();
  const std::string full = name_full_path();
  if (b.kind == kPickSave) {
    // An empty name, or one ending in "/", has no file name.
    if (fs::path(name).filename().empty()) {
      set_message("Type a file name to save as.");
      return false;
    }
    if (!is_folder(fs::path(full).parent_path().string())) {
      set_message("That folder does not exist.");
      return false;
    }
    if (is_folder(full)) {
      set_message("Type a file name to save as.");
      return false;
    }
    std::error_code ec;  // a name that cannot be looked at counts as taken
    // Anything at the name, even a dangling link, is taken. The first press arms the confirmation
    // and returns false; the next press, with nothing edited between, returns the path.
    const bool taken = fs::symlink_status(fs::path(full), ec).type() != fs::file_type::not_found;
    if (!taken || b.overwrite_armed) {
      *out = full;
      return true;
    }
    b.overwrite_armed = true;
    set_message("That file already exists. Press Overwrite to replace it.");
    return false;
  }
  std::error_code ec;
  // A regular file (links followed) that passes the patterns, or any regular file when any_file is
  // set.
  if (!full.empty() && fs::is_regular_file(fs::path(full), ec) && (b.any_file || hux_picker_matches_patterns(full))) {
    *out = full;
    return true;
  }
  if (is_folder(full)) {  // typed to go there, as in a desktop's file chooser
    hux_picker_set_folder(full);
    hux_picker_set_name("");
    set_message("");
    b.focus_name = true;
    return false;
  }
  // There, but no regular file (a device, a pipe): the command line's reason.
  const fs::file_type type = full.empty() ? fs::file_type::not_found : fs::status(fs::path(full), ec).type();
  // Only a type other than not_found, regular or none goes to rom_file_problem; a null reason
  // falls through to the sentences below.
  const char* problem = type == fs::file_type::not_found || type == fs::file_type::regular || type == fs::file_type::none
                            ? nullptr
                            : rom_file_problem(full.c_str());
  if (problem) {
    char text[kPickerMessageSize];
    std::snprintf(text, sizeof text, "This file cannot be used: %s.", problem);
    set_message(text);
    return false;
  }
  if (b.any_file) {
    // Any file that is there is taken (its card judges it): what was asked
    // for is no file at all.
    set_message("Select an existing file.");
  } else if (b.description.empty()) {
    set_message("Select an existing file of the right type.");
  } else {
    char text[kPickerMessageSize];
    // snprintf cuts the sentence to kPickerMessageSize, so a long description may be truncated.
    std::snprintf(text, sizeof text, "Select an existing file matching: %s", b.description.c_str());
    set_message(text);
  }
  return false;
}
