// The file picker every page asks for a file or folder (a ROM, a BIOS, a
// patch, a shader, a mod archive, a folder of music or textures): the
// system's own dialog first (file_picker.h: zenity or kdialog), and when none
// can run, the built-in browser, a Dear ImGui window that lists folders and
// the files matching the request's patterns and lets the player type a folder
// or a name. Either way the request's completion is called once, with the
// chosen path or with null when the player cancelled.
//
// This module holds the request, the browser's state and every rule of the
// browser that needs no drawing (start folder, listing, pattern test, the
// checks of its buttons); views/file_browser.h draws it. Paths are bytes on
// Linux: the browser keeps every path as the file system gave it and passes
// that to the completion, and only what it shows (the text fields, the rows)
// is made valid UTF-8, with a U+FFFD for each byte that is not and for
// control characters. Paths handed out are absolute, so a name beginning with
// "-" is never read as an option by whatever the path reaches.
//
// One browser per process; UI thread only. Completions run on the UI thread,
// inside the frame that finished the picker, and may open a new picker.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"

struct ModResourceInfo;

enum PickerKind : int32_t {
  kPickOpen = 0,    // an existing file
  kPickSave = 1,    // a file to write
  kPickFolder = 2,  // a folder
};

// Called exactly once with the chosen path (UTF-8 where the file system's
// name is; the bytes as they are otherwise), or null when cancelled.
using PickerCompletion = std::function<void(const char* path)>;

struct PickerRequest {
  int32_t kind = kPickOpen;
  std::string title;                  // empty: the kind's default
  std::vector<std::string> patterns;  // "*.srm"; "*" and "*.*" take every file
  std::string description;            // "Game Boy cartridge (.gb .gbc)"
  std::string start_path;             // folder or file to start in; empty: the default start
  uint8_t inline_browser = 0;         // a page draws the browser in its own layout (not the modal popup)
  // The built-in browser takes an existing file of any type named in its
  // file field (the patterns still choose what it lists): the receiver looks
  // at it and says why it refuses one, as the game card does.
  uint8_t any_file = 0;
  PickerCompletion completion;
};

// A row of the browser's listing.
struct PickerEntry {
  std::string path;   // the full path, as the file system gave it
  std::string shown;  // its file name made printable
  bool folder;        // a folder, or a link to one
};

constexpr size_t kPickerFieldSize = 1024;
constexpr size_t kPickerTitleSize = 96;
constexpr size_t kPickerMessageSize = 256;
// The listing of the shown folder is read again after this long (seconds),
// or at once when another folder is shown.
constexpr double kPickerRelistSeconds = 1.0;

struct PickerBrowser {
  bool open = false;
  bool inline_browser = false;
  bool focus_name = false;    // the file field takes the keyboard focus next frame
  bool focus_folder = false;  // the folder field does
  int32_t kind = kPickOpen;
  char title[kPickerTitleSize] = "Select file";
  char folder[kPickerFieldSize] = {};  // the "Folder" field
  char name[kPickerFieldSize] = {};    // the "File" / "Save as" field
  char message[kPickerMessageSize] = {};
  bool overwrite_armed = false;
  bool any_file = false;  // the request's `any_file`
  std::vector<std::string> patterns;
  std::string description;
  PickerCompletion completion;
  // The paths behind the two fields: while a field still shows what the
  // browser put there, the path is the one it stands for; once the player
  // edits the field, the typed text is the path.
  std::string folder_path, folder_shown;
  std::string name_path, name_shown;
  // The listing, kept for `listed_folder` until it is read again.
  std::vector<PickerEntry> entries;
  std::string listed_folder;
  double listed_at = 0;
  bool listed = false;
  bool list_failed = false;
  // The keyboard focus goes to a row of the next listing drawn: the row of
  // `focus_row` (the folder just left), else the list's first or selected row.
  bool focus_list = false;
  std::string focus_row;
  std::string drawn_folder;  // the folder whose rows the list showed last (a new one starts at the top)
  // The row the mouse's last single click pressed: the second click of a
  // double-click chooses only that row (not the row of a folder it opened).
  std::string clicked_row;
};

// Set when a system dialog could not run; never cleared. The game card reads
// it to offer the built-in browser directly.
extern bool native_picker_failed;

// Runs a request (consumed): the system dialog, opened at the start location,
// else (no dialog program, or a dialog failed before) the built-in browser.
void hux_view_pick(LauncherModel* model, PickerRequest request);
// A request of kind open, save or folder with the default start, shown in
// the modal popup when the built-in browser takes it.
void hux_view_pick_open(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                        const char* description, PickerCompletion completion);
void hux_view_pick_save(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                        const char* description, PickerCompletion completion);
void hux_view_pick_folder(LauncherModel* model, const char* title, PickerCompletion completion);

// Opens the built-in browser for a request (consumed). A browser that was
// open is dropped without calling its completion.
void hux_picker_open_builtin(LauncherModel* model, PickerRequest request);
// Ends the built-in browser and calls its completion with the path (null:
// cancelled); the browser is closed and reset before the call.
void hux_picker_finish(const char* path);
// The browser's state (for the view and for tests).
PickerBrowser* hux_picker_browser(void);

// The start location: the request's start path when it exists, else the
// folder of the selected content, else the folder of RECOMP_APPIMAGE_PATH when it exists,
// else HOME, else the current folder.
std::string hux_picker_default_folder(const LauncherModel* model, const std::string& start_path);
// The open browser's pattern test of a path's file name (ASCII case
// ignored): "*" and "*.*" take everything, "*rest" takes names ending in
// "rest", any other pattern the name itself. No patterns: true.
bool hux_picker_matches_patterns(const std::string& path);
bool hux_picker_matches(const std::vector<std::string>& patterns, const std::string& path);
// Listing order: folders first, then names compared lower-cased byte by byte.
bool hux_picker_entry_less(const PickerEntry& a, const PickerEntry& b);

// A path's "file:" URL: "file://" and the absolute path with every byte but
// letters, digits, "-", ".", "_", "~" and "/" written as %XX.
std::string hux_picker_file_url(const std::string& path);
// Checks a folder and gives its URL; false with the reason in `error`.
bool hux_picker_folder_url(const char* folder, std::string* url, std::string* error);
// A mod resource that asks for a folder (its kind text is "directory" or "folder").
bool hux_picker_is_folder_kind(const ModResourceInfo* resource);
// An existing folder that is itself neither a symbolic link nor a mount point.
bool hux_picker_plain_folder(const std::string& path);

// ---- What the browser's controls do (views/file_browser.cpp draws them)

// Printable UTF-8 for a path or name: invalid bytes and control characters
// each become U+FFFD.
std::string hux_picker_printable(const std::string& bytes);
// The folder and name the fields stand for (see PickerBrowser).
std::string hux_picker_folder_path(void);
std::string hux_picker_name_path(void);
// Puts a path into a field (shown printable); the name field's change
// disarms the overwrite confirmation.
void hux_picker_set_folder(const std::string& path);
void hux_picker_set_name(const std::string& path);
// The player edited the name field: the overwrite confirmation is disarmed
// and a refusal's sentence goes.
void hux_picker_name_edited(void);
// Enter in the folder field.
void hux_picker_folder_entered(void);
// "Up" and "Home".
void hux_picker_go_up(void);
void hux_picker_go_home(void);
// The shown folder's rows: folders (and for kinds other than folder, the
// files that pass the pattern test) in listing order, read again when the
// folder changed or kPickerRelistSeconds after the last read (`now` in
// seconds). A folder that cannot be read lists nothing and says so.
const std::vector<PickerEntry>& hux_picker_listing(double now);
// A click on a row: a folder is entered, a file becomes the name.
void hux_picker_choose_entry(const PickerEntry& entry);
// The keyboard's highlight on a row: the highlighted row is the selection. A
// file becomes the name (what the main button takes); a folder empties the
// name of a file to open (no file is selected), while a name typed to save
// as stays.
void hux_picker_highlight_entry(const PickerEntry& entry);
// The name field holds this row's file.
bool hux_picker_entry_selected(const PickerEntry& entry);
// The main button's label for the kind and the confirmation.
const char* hux_picker_main_label(void);
// The main button's checks: true with the path to finish with, else false
// with the reason in the browser's message (or the save kind's confirmation
// armed). To open, an existing file that passes the pattern test (any
// existing file for a request with `any_file`, whose refusal then asks for
// an existing file and names no types); a folder named in the file field is
// entered instead, and something there that is no regular file (a device, a
// pipe) is refused with the command line's reason (rom_file_problem).
bool hux_picker_main_check(std::string* path);
