// The README's and its docs/ pages' tables against what the program really
// does: the hotkeys a new player gets (the built-in defaults, the title's
// changes to them and the [KeyMap] lines of the config.ini the first start
// writes), the controller keys a new keybinds.ini holds, and the settings a
// new config.ini writes. A default changed in the code without the text, or
// the other way round, fails here with the row the text should have. The
// README leads to every page, and every link between them resolves.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/app/desktop_main.h"
#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keybinds.h"
#include "host/config/keymap.h"
#include "runtime/game_side.h"
#include "tests/host/crash/report_check.h"
#include "title/fablewick_title.h"

namespace readme_test {

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string read_readme() { return read_text(FW_SOURCE_DIR "/README.md"); }

// A topic page the README links, by its file name in docs/.
std::string read_page(const std::string& name) { return read_text(fs::path(FW_SOURCE_DIR "/docs") / name); }

// README.md and the docs/ pages, by their path from the source folder.
std::map<std::string, std::string> read_all_pages() {
  std::map<std::string, std::string> pages{{"README.md", read_readme()}};
  for (const fs::directory_entry& e : fs::directory_iterator(FW_SOURCE_DIR "/docs"))
    if (e.path().extension() == ".md") pages["docs/" + e.path().filename().string()] = read_text(e.path());
  return pages;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Runs of blanks and line ends as one blank: the README wraps its lines.
std::string collapse_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// A key code as the README writes it: "Ctrl+", "Alt+", "Shift+", then SDL's name of the key.
std::string key_text(uint16_t code) {
  std::string text;
  if (code & kKeyModCtrl) text += "Ctrl+";
  if (code & kKeyModAlt) text += "Alt+";
  if (code & kKeyModShift) text += "Shift+";
  const uint32_t keycode = (code & 0x1FFu) | ((code & kKeyScancodeBased) ? (1u << 30) : 0u);
  return text + SDL_GetKeyName(SDL_Keycode(keycode));
}

bool is_modifier_key(uint32_t keycode) {
  switch (keycode) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
      return true;
    default:
      return false;
  }
}

// Every key code the loaded key map answers for, by command, in code order.
std::map<uint16_t, std::vector<uint16_t>> keys_by_command() {
  std::map<uint16_t, std::vector<uint16_t>> keys;
  for (uint32_t code = 1; code < 0x2000; ++code) {
    const uint32_t keycode = (code & 0x1FFu) | ((code & kKeyScancodeBased) ? (1u << 30) : 0u);
    const uint16_t mods = uint16_t(((code & kKeyModAlt) ? KMOD_LALT : 0) | ((code & kKeyModShift) ? KMOD_LSHIFT : 0) |
                                   ((code & kKeyModCtrl) ? KMOD_LCTRL : 0));
    // A modifier key is not its own modifier: those lookups repeat the plain key.
    if (mods && is_modifier_key(keycode)) continue;
    if (const uint16_t command = LookupKeyBinding(keycode, mods)) keys[command].push_back(uint16_t(code));
  }
  return keys;
}

// Splits "F10" into "F" and 10; false without a trailing number.
bool numbered(const std::string& s, std::string* prefix, int* n) {
  size_t i = s.size();
  while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
  if (i == s.size()) return false;
  *prefix = s.substr(0, i);
  *n = std::stoi(s.substr(i));
  return true;
}

// The keys column of a row: "none", the keys joined by ", ", or for a run of
// commands (the slots) the keys of the bound ones from the first on, written
// "F1 .. F10" when they are numbered one after another.
std::string row_keys(const KeyMapCommand& row, std::map<uint16_t, std::vector<uint16_t>>& keys) {
  std::vector<std::string> per_command;
  for (uint16_t i = 0; i < row.count; ++i) {
    std::string joined;
    for (uint16_t code : keys[uint16_t(row.first_id + i)]) joined += (joined.empty() ? "" : ", ") + key_text(code);
    per_command.push_back(joined);
  }
  size_t bound = 0;
  while (bound < per_command.size() && !per_command[bound].empty()) ++bound;
  for (size_t i = bound; i < per_command.size(); ++i)
    if (!per_command[i].empty()) bound = per_command.size();  // gaps: list every command
  if (bound == 0) return "none";
  std::string prefix, first_prefix;
  int n = 0, first_n = 0;
  bool run = bound >= 3 && numbered(per_command[0], &first_prefix, &first_n);
  for (size_t i = 1; run && i < bound; ++i)
    run = numbered(per_command[i], &prefix, &n) && prefix == first_prefix && n == first_n + int(i);
  if (run) return per_command[0] + " .. " + per_command[bound - 1];
  std::string all;
  for (size_t i = 0; i < bound; ++i) all += (i ? ", " : "") + (per_command[i].empty() ? "none" : per_command[i]);
  return all;
}

// The rows of the README's table whose header line starts with `header`,
// each as its trimmed cells.
std::vector<std::vector<std::string>> readme_table(const std::string& readme, const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(readme);
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (!in_table) {
      in_table = line.rfind(header, 0) == 0;
      continue;
    }
    if (line.rfind("|", 0) != 0) break;
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    std::stringstream ls(line.substr(1));
    std::string cell;
    while (std::getline(ls, cell, '|')) cells.push_back(trim(cell));
    rows.push_back(cells);
  }
  return rows;
}

// The README's hotkey table: `[KeyMap]` name -> keys column.
std::map<std::string, std::string> readme_hotkeys(const std::string& readme, int* duplicates) {
  std::map<std::string, std::string> rows;
  *duplicates = 0;
  for (const std::vector<std::string>& cells : readme_table(readme, "| keys | `[KeyMap]` name | what |")) {
    if (cells.size() < 3) continue;
    if (rows.count(cells[1])) ++*duplicates;
    rows[cells[1]] = cells[0];
  }
  return rows;
}

class Readme : public ::testing::Test {
 protected:
  void SetUp() override {
    config_reset_state();
    keymap_reset_state();
  }
  void TearDown() override {
    config_reset_state();
    keymap_reset_state();
  }
  report_check::TempWorkDir dir_;
};

TEST_F(Readme, HotkeyTableIsTheKeysOfANewConfig) {
  // What the desktop main does before it reads a config.ini it has just written.
  GameInfo info{};
  const DesktopDescriptor* d = fablewick_descriptor(&info);
  if (d->alternate_hotkeys) UseAlternateHotkeys();
  if (d->ingame_launcher) EnableOpenLauncherKey();
  SetPlayerCount(d->max_players);
  {
    std::ofstream f("config.ini", std::ios::binary);
    f << host_default_config_text();
  }
  testing::internal::CaptureStderr();
  LoadConfigFile("config.ini", false);
  ASSERT_EQ(testing::internal::GetCapturedStderr(), "") << "the default text reads without a message";

  std::map<uint16_t, std::vector<uint16_t>> keys = keys_by_command();
  int duplicates = 0;
  const std::map<std::string, std::string> readme = readme_hotkeys(read_readme(), &duplicates);
  ASSERT_FALSE(readme.empty()) << "no \"| keys | `[KeyMap]` name | what |\" table in README.md";
  EXPECT_EQ(duplicates, 0);
  size_t hotkey_rows = 0;
  // The hotkeys with keys that the new file has no line for, as the README
  // names them.
  const std::string written = host_default_config_text();
  std::vector<std::string> unwritten;
  for (const KeyMapCommand& row : kKeyMapCommands) {
    // Command 0 is no hotkey; the controller buttons are keybinds.ini's (below).
    if (row.first_id == kCmdNone || row.count == 12) continue;
    ++hotkey_rows;
    const std::string want = row_keys(row, keys);
    if (want != "none" && written.find("\n" + std::string(row.name) + " =") == std::string::npos)
      unwritten.push_back("`" + std::string(row.name) + "`");
    const auto it = readme.find(row.name);
    if (it == readme.end()) {
      ADD_FAILURE() << "README.md has no row for " << row.name << ": | " << want << " | " << row.name << " | ... |";
      continue;
    }
    EXPECT_EQ(it->second, want) << "README.md's row should read: | " << want << " | " << row.name << " | ... |";
  }
  EXPECT_EQ(readme.size(), hotkey_rows) << "rows for names that are no [KeyMap] hotkey";
  std::string sentence = "A new `config.ini` writes a line for each hotkey that has keys";
  for (size_t i = 0; i < unwritten.size(); ++i)
    sentence += (i == 0 ? " but for " : i + 1 == unwritten.size() ? " and " : ", ") + unwritten[i];
  sentence += unwritten.empty() ? "." : ":";
  EXPECT_NE(collapse_blanks(read_readme()).find(sentence), std::string::npos) << "README.md should say: " << sentence;
}

TEST_F(Readme, ControllerKeysAreThoseOfANewKeybindsFile) {
  testing::internal::CaptureStdout();
  keybinds_init((dir_.path + "/game").c_str());  // no file there: the defaults, and a new file
  testing::internal::GetCapturedStdout();
  const int32_t* keys = g_keybinds.scancode[0];
  auto name = [](int32_t scancode) { return std::string(SDL_GetScancodeName(SDL_Scancode(scancode))); };
  ASSERT_EQ(name(keys[kKbUp]) + name(keys[kKbDown]) + name(keys[kKbLeft]) + name(keys[kKbRight]), "UpDownLeftRight");
  const struct {
    KeybindButton button;
    const char* label;
  } buttons[] = {{kKbA, "A"}, {kKbB, "B"}, {kKbX, "X"}, {kKbY, "Y"}, {kKbL, "L"},
                 {kKbR, "R"}, {kKbStart, "Start"}, {kKbSelect, "Select"}};
  std::string sentence = "by default the arrow keys for the d-pad";
  for (size_t i = 0; i < std::size(buttons); ++i)
    sentence += std::string(i + 1 < std::size(buttons) ? ", " : " and ") + name(keys[buttons[i].button]) + " for " +
                buttons[i].label;
  sentence += ".";
  EXPECT_NE(collapse_blanks(read_readme()).find(sentence), std::string::npos)
      << "README.md should say: " << sentence;
}

// The save-state browser acts on player 1's A (load), X (save) and B
// (close): on the keyboard those are the keys a new keybinds.ini gives them,
// not the letters on the buttons.
TEST_F(Readme, SaveStateBrowserKeysAreThoseOfANewKeybindsFile) {
  testing::internal::CaptureStdout();
  keybinds_init((dir_.path + "/game").c_str());
  testing::internal::GetCapturedStdout();
  const int32_t* keys = g_keybinds.scancode[0];
  auto name = [](int32_t scancode) { return std::string(SDL_GetScancodeName(SDL_Scancode(scancode))); };
  const std::string sentence = "on the keyboard, by default, Up and Down pick, " + name(keys[kKbA]) + " loads, " +
                               name(keys[kKbX]) + " saves, and " + name(keys[kKbB]) +
                               ", Escape or Backspace closes (the keys of A, X and B in `keybinds.ini`)";
  EXPECT_NE(collapse_blanks(read_page("saves-states-rewind.md")).find(sentence), std::string::npos)
      << "docs/saves-states-rewind.md should say: " << sentence;
}

// What the README says of player 1's keys: a new config.ini binds none of
// them (keybinds.ini's alone count), and a Controls line an older file has in
// [KeyMap] still binds its keys.
TEST_F(Readme, ANewConfigLeavesTheControllerKeysToKeybindsIni) {
  for (const bool older : {false, true}) {
    keymap_reset_state();
    config_reset_state();
    {
      std::ofstream f("config.ini", std::ios::binary);
      f << host_default_config_text() << (older ? "[KeyMap]\nControls = Up, Down, Left, Right, Right Shift, Return, X\n" : "");
    }
    LoadConfigFile("config.ini", false);
    for (const SDL_Keycode key : {SDLK_UP, SDLK_x, SDLK_RETURN})
      EXPECT_EQ(LookupKeyBinding(uint32_t(key), 0) != 0, older) << SDL_GetKeyName(key) << " older=" << older;
  }
}

// The settings table (docs/settings-and-shaders.md): each row's value is
// the line a new config.ini has in that section, and the program reads it
// without a word. A setting the README or a docs/ page shows with a value
// elsewhere (`Key = value`) has its row in the table.
TEST_F(Readme, SettingsTableIsWhatANewConfigWrites) {
  const std::string settings_page = read_page("settings-and-shaders.md");
  GameInfo info{};
  const DesktopDescriptor* d = fablewick_descriptor(&info);
  config_set_title_default_text(d->default_config_text);
  const std::string text = host_default_config_text();

  // section -> key -> value, from the new file.
  std::map<std::string, std::map<std::string, std::string>> written;
  {
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
      line = trim(line);
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '[') {
        section = line;
        continue;
      }
      const size_t eq = line.find('=');
      if (eq != std::string::npos) written[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
  }

  std::set<std::string> table_keys;
  int rows = 0;
  for (const std::vector<std::string>& cells :
       readme_table(settings_page, "| section | setting | new `config.ini` | what |")) {
    ASSERT_GE(cells.size(), 3u) << "a settings row of fewer than three cells";
    auto unquote = [](std::string c) { return c.size() >= 2 && c.front() == '`' ? c.substr(1, c.size() - 2) : c; };
    const std::string section = unquote(cells[0]), key = unquote(cells[1]);
    const std::string value = cells[2] == "empty" ? "" : unquote(cells[2]);
    ++rows;
    table_keys.insert(key);
    const auto s = written.find(section);
    ASSERT_NE(s, written.end()) << "a new config.ini has no " << section;
    const auto k = s->second.find(key);
    ASSERT_NE(k, s->second.end()) << "a new config.ini has no " << key << " in " << section;
    EXPECT_EQ(k->second, value) << "the settings table's row for " << key << " should give: " << k->second;
    // The program reads the line as a setting of that section.
    std::ofstream(dir_.path + "/one.ini", std::ios::binary) << section << "\n" << key << " = " << value << "\n";
    testing::internal::CaptureStderr();
    LoadConfigFile((dir_.path + "/one.ini").c_str(), false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << key;
  }
  EXPECT_GT(rows, 0) << "no settings table in docs/settings-and-shaders.md";

  // `Key = value` in the prose of any page: a setting of the table.
  // (Scanned by hand: <regex> alone would double this file's compile time.)
  int shown = 0;
  for (const auto& [page, text] : read_all_pages()) {
    for (size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
      const size_t close = text.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string code = text.substr(open + 1, close - open - 1);
      open = close;
      const size_t eq = code.find(" = ");
      if (eq == std::string::npos || eq == 0 || !std::isupper(static_cast<unsigned char>(code[0]))) continue;
      const std::string key = code.substr(0, eq);
      if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) continue;
      ++shown;
      EXPECT_TRUE(table_keys.count(key)) << page << " shows `" << code << "` but the settings table has no row";
    }
  }
  EXPECT_GT(shown, 0) << "no `Key = value` found in the pages";
}

// A heading's anchor as the Markdown renderers make it: lower case, blanks
// as '-', other marks left out.
std::string heading_anchor(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_')
      anchor += char(std::tolower(c));
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

// The anchors of a page's headings (lines starting with '#', outside code blocks).
std::set<std::string> page_anchors(const std::string& text) {
  std::set<std::string> anchors;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("#", 0) == 0) anchors.insert(heading_anchor(trim(line.substr(line.find_first_not_of('#')))));
  return anchors;
}

// The README is the way in: it links every docs/ page, and every link of a
// page to a file of the repository (with its anchor, when it has one)
// names a file that is there and a heading that page has.
TEST_F(Readme, TheReadmeLeadsToEveryPageAndEveryLinkResolves) {
  const std::map<std::string, std::string> pages = read_all_pages();
  ASSERT_GT(pages.size(), 1u) << "no page in docs/";
  std::set<std::string> linked_from_readme;
  for (const auto& [page, text] : pages) {
    const fs::path folder = fs::path(page).parent_path();
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const size_t end = text.find(')', at + 2);
      ASSERT_NE(end, std::string::npos) << page << ": a link without its ')'";
      const std::string target = text.substr(at + 2, end - at - 2);
      if (target.find("://") != std::string::npos) continue;  // a web address
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::string to = file.empty() ? page : (folder / file).lexically_normal().string();
      SCOPED_TRACE(page + " -> " + target);
      EXPECT_TRUE(fs::exists(fs::path(FW_SOURCE_DIR) / to)) << "no such file";
      if (page == "README.md") linked_from_readme.insert(to);
      if (hash == std::string::npos) continue;
      const auto linked = pages.find(to);
      ASSERT_NE(linked, pages.end()) << "an anchor into a file that is no page";
      EXPECT_TRUE(page_anchors(linked->second).count(target.substr(hash + 1))) << "no such heading";
    }
  }
  for (const auto& [page, text] : pages) {
    if (page != "README.md") {
      EXPECT_TRUE(linked_from_readme.count(page)) << "the README does not link " << page;
    }
  }
}

}  // namespace

}  // namespace readme_test
