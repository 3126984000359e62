// The file picker: the system dialog's answers, and the built-in browser's
// rules over a fixture folder (start folder, listing, filter and order, the
// cached listing, its buttons' checks) with names a player may really have:
// spaces, quotes, a leading "-", "##" and "%", a line break and bytes that
// are not UTF-8. The browser's drawing is tested in views/.
#include "launcher/window/picker_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "mods/mod_launcher_provider.h"
#include "platform/file_dialog.h"
#include "tests/launcher/model_fixture.h"
#include "tests/support/env_scope.h"

namespace picker_browser_test {

namespace {

namespace fs = std::filesystem;

// The completion's calls: each path, "(null)" for a cancel.
std::vector<std::string> g_done;
PickerCompletion record() {
  return [](const char* path) { g_done.push_back(path ? path : "(null)"); };
}

int g_dialog_answer = kFileDialogNoHelper;
std::string g_dialog_kind_title;
std::string g_dialog_start;  // where the last dialog was asked to open
int g_dialog_calls = 0;
int dialog(const FileDialogRequest* r, char* out, size_t size) {
  ++g_dialog_calls;
  g_dialog_kind_title = std::to_string(r->kind) + "|" + (r->title ? r->title : "(null)");
  g_dialog_start = r->start_folder ? r->start_folder : "(null)";
  if (g_dialog_answer == kFileDialogChosen) std::snprintf(out, size, "/games/chosen.sfc");
  return g_dialog_answer;
}

const char kNonUtf8[] = "caf\xE9.sfc";  // Latin-1, as an old archive may have named it

class PickerBrowserTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    g_done.clear();
    g_dialog_answer = kFileDialogNoHelper;
    g_dialog_calls = 0;
    platform_file_dialog_set_hook(dialog);
    env_.set("HOME", dir_.c_str());
    env_.set("RECOMP_APPIMAGE_PATH", nullptr);
    roms_ = path("roms");
    fs::create_directories(roms_ + "/Saves");
    fs::create_directories(roms_ + "/zeta");
    fs::create_directories(roms_ + "/Alpha");
    for (const char* name : {"Game One.sfc", "game two.SMC", "notes.txt", "-rf.sfc", "it's \"quoted\".sfc",
                             "a##b.sfc", "100%.sfc", "line\nbreak.sfc", kNonUtf8})
      write_text(roms_ + "/" + name, "rom");
    fs::create_directory_symlink(roms_ + "/Saves", roms_ + "/linkdir");
    fs::create_symlink(roms_ + "/gone.sfc", roms_ + "/dangling.sfc");
    model_ = build();
  }
  void TearDown() override {
    hux_picker_finish(nullptr);
    g_done.clear();
    platform_file_dialog_set_hook(nullptr);
    // A missing dialog program puts a note on the dashboard: the pages the
    // next tests draw start without it.
    native_picker_failed = false;
    LauncherFolderTest::TearDown();
  }
  void open(int kind, std::vector<std::string> patterns, const char* description, const std::string& start,
            const char* title = "") {
    PickerRequest r;
    r.kind = kind;
    r.title = title;
    r.patterns = std::move(patterns);
    r.description = description;
    r.start_path = start;
    r.completion = record();
    hux_picker_open_builtin(model_.get(), std::move(r));
  }
  std::vector<std::string> shown(double now = 0) {
    std::vector<std::string> out;
    for (const PickerEntry& e : hux_picker_listing(now)) out.push_back((e.folder ? "[Folder] " : "") + e.shown);
    return out;
  }
  // The listed row of a name (value() fails the test when it is not listed).
  std::optional<PickerEntry> entry(const std::string& name) {
    for (const PickerEntry& e : hux_picker_listing(0))
      if (fs::path(e.path).filename() == name) return e;
    return std::nullopt;
  }
  // The main button: finishes when its checks pass.
  void press_main() {
    std::string p;
    if (hux_picker_main_check(&p)) hux_picker_finish(p.c_str());
  }
  PickerBrowser* b() { return hux_picker_browser(); }

  EnvScope env_;
  std::string roms_;
  TestModel model_;
};

TEST_F(PickerBrowserTest, TheSystemDialogAnswersFirstAndTheBrowserStandsIn) {
  g_dialog_answer = kFileDialogChosen;
  hux_view_pick_open(model_.get(), "Select ROM", {"*.sfc"}, "SNES ROM", record());
  EXPECT_EQ(g_done, std::vector<std::string>{"/games/chosen.sfc"});
  g_dialog_answer = kFileDialogCancelled;
  hux_view_pick_save(model_.get(), nullptr, {}, nullptr, record());
  EXPECT_EQ(g_dialog_kind_title, "1|Save file");
  EXPECT_EQ(g_done.back(), "(null)");
  EXPECT_FALSE(b()->open);
  EXPECT_FALSE(native_picker_failed);

  // No dialog program: the built-in browser with the request's title and patterns.
  g_dialog_answer = kFileDialogNoHelper;
  hux_view_pick_open(model_.get(), "Select ROM", {"*.sfc", "*.smc"}, "SNES ROM (.sfc .smc)", record());
  EXPECT_TRUE(native_picker_failed);
  ASSERT_TRUE(b()->open);
  EXPECT_STREQ(b()->title, "Select ROM");
  EXPECT_EQ(b()->patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(b()->description, "SNES ROM (.sfc .smc)");
  EXPECT_EQ(g_done.size(), 2u) << "the completion waits for the browser";
  hux_view_pick_folder(model_.get(), nullptr, record());
  EXPECT_STREQ(b()->title, "Select folder") << "a second picker replaces the first";
  EXPECT_EQ(b()->kind, kPickFolder);
  hux_picker_finish(nullptr);
  EXPECT_EQ(g_done.size(), 3u) << "the dropped picker's completion is never called";
}

// Where no dialog program is installed the browser opens at once, and once a
// dialog has failed it is not tried again: no dialog, no second try.
TEST_F(PickerBrowserTest, WithoutADialogProgramTheBrowserOpensAtOnce) {
  platform_file_dialog_set_hook(nullptr);
  fs::create_directories(path("empty_bin"));
  env_.set("PATH", path("empty_bin").c_str());
  hux_view_pick_open(model_.get(), "Select ROM", {"*.sfc"}, "SNES ROM", record());
  EXPECT_TRUE(b()->open);
  EXPECT_TRUE(native_picker_failed);
  hux_picker_finish(nullptr);

  platform_file_dialog_set_hook(dialog);
  g_dialog_answer = kFileDialogChosen;
  hux_view_pick_open(model_.get(), "Select ROM", {"*.sfc"}, "SNES ROM", record());
  EXPECT_EQ(g_dialog_calls, 0);
  EXPECT_TRUE(b()->open);
}

// The system dialog opens where the built-in browser would: in the chosen
// game's folder (named with its "/", so the dialog opens in it with no file
// chosen), or on the file a request starts from.
TEST_F(PickerBrowserTest, TheSystemDialogStartsWhereTheBrowserWould) {
  g_dialog_answer = kFileDialogCancelled;
  TestModel with_rom = build((roms_ + "/Game One.sfc").c_str());
  hux_view_pick_open(with_rom.get(), "Select ROM patch", {"*.ips"}, "ROM patches", record());
  EXPECT_EQ(g_dialog_start, roms_ + "/");
  PickerRequest r;
  r.title = "Select ROM";
  r.start_path = roms_ + "/game two.SMC";
  r.completion = record();
  hux_view_pick(with_rom.get(), std::move(r));
  EXPECT_EQ(g_dialog_start, roms_ + "/game two.SMC");
  EXPECT_FALSE(b()->open);
}

TEST_F(PickerBrowserTest, ListsFoldersFirstThenMatchingFilesInNameOrder) {
  open(kPickOpen, {"*.sfc", "*.SMC"}, "SNES ROM", roms_);
  EXPECT_EQ(hux_picker_folder_path(), roms_);
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  EXPECT_EQ(shown(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] linkdir", "[Folder] Saves",
                                               "[Folder] zeta", "-rf.sfc", "100%.sfc", "a##b.sfc", "caf" + bad + ".sfc",
                                               "dangling.sfc", "Game One.sfc", "game two.SMC",
                                               "it's \"quoted\".sfc", "line" + bad + "break.sfc"}));
  // No patterns: every file; the folder kind: folders only.
  open(kPickOpen, {}, "", roms_);
  EXPECT_EQ(shown().size(), 14u);
  open(kPickFolder, {"*.sfc"}, "", roms_);
  EXPECT_EQ(shown(), (std::vector<std::string>{"[Folder] Alpha", "[Folder] linkdir", "[Folder] Saves",
                                               "[Folder] zeta"}));
}

TEST_F(PickerBrowserTest, TheListingIsReadAgainOnlyWhenTheFolderChangesOrASecondPassed) {
  open(kPickOpen, {"*.sfc"}, "", roms_ + "/Saves");
  EXPECT_TRUE(shown(10.0).empty());
  write_text(roms_ + "/Saves/new.sfc", "rom");
  EXPECT_TRUE(shown(10.5).empty()) << "the cached listing";
  EXPECT_EQ(shown(11.0), std::vector<std::string>{"new.sfc"});
  fs::remove(roms_ + "/Saves/new.sfc");
  hux_picker_set_folder(roms_ + "/zeta");
  EXPECT_TRUE(shown(11.1).empty()) << "another folder is read at once";
  EXPECT_STREQ(b()->message, "");
  hux_picker_set_folder(roms_ + "/missing");
  EXPECT_TRUE(shown(11.2).empty());
  EXPECT_STREQ(b()->message, "Unable to open this folder.");
}

TEST_F(PickerBrowserTest, HostileNamesAreShownPrintableAndPassedAsTheyAre) {
  open(kPickOpen, {"*.sfc"}, "SNES ROM", roms_);
  for (const char* name : {kNonUtf8, "-rf.sfc", "it's \"quoted\".sfc", "a##b.sfc", "100%.sfc", "line\nbreak.sfc"}) {
    SCOPED_TRACE(hux_picker_printable(name));
    const std::optional<PickerEntry> e = entry(name);
    ASSERT_TRUE(e);
    hux_picker_choose_entry(*e);
    EXPECT_TRUE(hux_picker_entry_selected(*e));
    EXPECT_EQ(std::string(b()->name), hux_picker_printable(e->path)) << "the field shows printable text";
    std::string chosen;
    ASSERT_TRUE(hux_picker_main_check(&chosen)) << b()->message;
    EXPECT_EQ(chosen, roms_ + "/" + name) << "the completion gets the file system's own bytes";
    EXPECT_EQ(chosen[0], '/') << "absolute: a leading \"-\" is never an option";
  }
  // A name typed into the field is taken as typed, in the folder shown.
  std::snprintf(b()->name, sizeof b()->name, "-rf.sfc");
  hux_picker_name_edited();
  press_main();
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/-rf.sfc"});
}

TEST_F(PickerBrowserTest, OpenKindWalksFoldersAndTakesOnlyAMatchingExistingFile) {
  open(kPickOpen, {"*.sfc", "*.smc"}, "SNES ROM (.sfc .smc)", dir_);
  EXPECT_STREQ(b()->title, "Select file");
  hux_picker_choose_entry(entry("roms").value());
  EXPECT_EQ(hux_picker_folder_path(), roms_);
  hux_picker_choose_entry(entry("linkdir").value());  // a link to a folder is a folder
  EXPECT_EQ(hux_picker_folder_path(), roms_ + "/linkdir");
  hux_picker_go_up();
  EXPECT_EQ(hux_picker_folder_path(), roms_);

  press_main();
  EXPECT_STREQ(b()->message, "Select an existing file matching: SNES ROM (.sfc .smc)");
  EXPECT_FALSE(entry("notes.txt")) << "not listed";
  std::snprintf(b()->name, sizeof b()->name, "notes.txt");
  press_main();
  EXPECT_TRUE(g_done.empty()) << "a file outside the patterns is refused";
  std::snprintf(b()->name, sizeof b()->name, "dangling.sfc");
  press_main();
  EXPECT_TRUE(g_done.empty()) << "a link to nothing is no file";
  hux_picker_choose_entry(entry("game two.SMC").value());
  EXPECT_STREQ(b()->message, "");
  press_main();
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/game two.SMC"});
  EXPECT_FALSE(b()->open);
  EXPECT_STREQ(b()->title, "Select file");
  EXPECT_STREQ(b()->folder, "");

  open(kPickOpen, {"*.sfc"}, "", roms_);
  press_main();
  EXPECT_STREQ(b()->message, "Select an existing file of the right type.");
}

// A request that takes any existing file (the game's content, which its
// card judges) lists only what its patterns name, yet takes an existing
// file of another type typed into the file field. A path that does not
// exist is refused, asking for an existing file (of the listed types only
// where no other is taken), and a folder typed there is entered, for every
// request.
TEST_F(PickerBrowserTest, AnAnyFileRequestTakesAnExistingFileOfAnotherType) {
  for (const bool any : {true, false}) {
    SCOPED_TRACE(any ? "any file" : "patterns only");
    g_done.clear();
    PickerRequest r;
    r.patterns = {"*.sfc"};
    r.description = "SNES ROM (.sfc)";
    r.start_path = roms_;
    r.any_file = any;
    r.completion = record();
    hux_picker_open_builtin(model_.get(), std::move(r));
    EXPECT_FALSE(entry("notes.txt")) << "not listed";
    for (const std::string& missing : {roms_ + "/gone.txt", std::string("dangling.sfc")}) {
      std::snprintf(b()->name, sizeof b()->name, "%s", missing.c_str());
      press_main();
      EXPECT_TRUE(g_done.empty()) << missing;
      EXPECT_STREQ(b()->message, any ? "Select an existing file." : "Select an existing file matching: SNES ROM (.sfc)");
    }
    std::snprintf(b()->name, sizeof b()->name, "Alpha");
    press_main();
    EXPECT_TRUE(g_done.empty());
    EXPECT_EQ(hux_picker_folder_path(), roms_ + "/Alpha") << "a folder typed is entered";
    EXPECT_STREQ(b()->name, "");
    EXPECT_STREQ(b()->message, "");
    std::snprintf(b()->name, sizeof b()->name, "%s", (roms_ + "/notes.txt").c_str());
    press_main();
    EXPECT_EQ(g_done, any ? std::vector<std::string>{roms_ + "/notes.txt"} : std::vector<std::string>{});
    if (!any) {
      EXPECT_STREQ(b()->message, "Select an existing file matching: SNES ROM (.sfc)");
    }
    hux_picker_finish(nullptr);
  }
}

TEST_F(PickerBrowserTest, SavingOverAFileNeedsTwoPresses) {
  write_text(roms_ + "/Saves/slot.srm", "save");
  open(kPickSave, {"*.srm"}, "Battery save (.srm)", roms_ + "/Saves/slot.srm", "Export save");
  EXPECT_EQ(hux_picker_folder_path(), roms_ + "/Saves") << "a start file opens in its folder";
  EXPECT_STREQ(b()->name, "slot.srm");
  EXPECT_STREQ(hux_picker_main_label(), "Save here");
  press_main();
  EXPECT_STREQ(b()->message, "That file already exists. Press Overwrite to replace it.");
  EXPECT_STREQ(hux_picker_main_label(), "Overwrite");
  hux_picker_name_edited();  // editing the name disarms it
  EXPECT_STREQ(hux_picker_main_label(), "Save here");
  press_main();
  press_main();
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/Saves/slot.srm"});

  const struct {
    const char* name;
    const char* message;
  } refused[] = {
      {"", "Type a file name to save as."},
      {"sub/", "Type a file name to save as."},
      {"nowhere/new.srm", "That folder does not exist."},
      {"../zeta", "Type a file name to save as."},  // a folder is not a file name
  };
  for (const auto& c : refused) {
    open(kPickSave, {"*.srm"}, "", roms_ + "/Saves");
    std::snprintf(b()->name, sizeof b()->name, "%s", c.name);
    press_main();
    EXPECT_STREQ(b()->message, c.message) << c.name;
  }
  // A new name saves at the first press; a row chosen after arming needs its own confirmation.
  open(kPickSave, {}, "", roms_ + "/Saves");
  std::snprintf(b()->name, sizeof b()->name, "new.srm");
  press_main();
  EXPECT_EQ(g_done.back(), roms_ + "/Saves/new.srm");
  open(kPickSave, {}, "", roms_);
  hux_picker_choose_entry(entry("notes.txt").value());
  press_main();
  EXPECT_TRUE(b()->overwrite_armed);
  hux_picker_choose_entry(entry("Game One.sfc").value());
  EXPECT_FALSE(b()->overwrite_armed);
}

TEST_F(PickerBrowserTest, FolderKindTakesAPlainExistingFolder) {
  open(kPickFolder, {}, "", roms_);
  EXPECT_STREQ(hux_picker_main_label(), "Use this folder");
  hux_picker_choose_entry(entry("linkdir").value());
  press_main();
  EXPECT_STREQ(b()->message, "Open an existing folder first.") << "a link is not taken as the folder itself";
  hux_picker_go_up();
  hux_picker_choose_entry(entry("zeta").value());
  EXPECT_STREQ(b()->message, "");
  fs::remove(roms_ + "/zeta");  // deleted meanwhile
  press_main();
  EXPECT_STREQ(b()->message, "Open an existing folder first.");
  hux_picker_set_folder(roms_ + "/Saves/");
  press_main();
  EXPECT_EQ(g_done, std::vector<std::string>{roms_ + "/Saves"});
}

TEST_F(PickerBrowserTest, FieldsUpAndHome) {
  open(kPickOpen, {}, "", roms_);
  std::snprintf(b()->folder, sizeof b()->folder, "%s", (roms_ + "/nope").c_str());
  hux_picker_folder_entered();
  EXPECT_STREQ(b()->message, "That folder does not exist or cannot be opened.");
  std::snprintf(b()->folder, sizeof b()->folder, "%s", (roms_ + "/Alpha").c_str());
  hux_picker_folder_entered();
  EXPECT_STREQ(b()->message, "");
  EXPECT_EQ(hux_picker_folder_path(), roms_ + "/Alpha") << "a typed folder is the folder";
  hux_picker_go_home();
  EXPECT_EQ(hux_picker_folder_path(), dir_);
  hux_picker_set_folder("/");
  hux_picker_go_up();
  EXPECT_EQ(hux_picker_folder_path(), "/");
  // A field showing a non-UTF-8 folder still stands for its bytes.
  fs::create_directories(roms_ + "/" + kNonUtf8 + "d");
  hux_picker_set_folder(roms_ + "/" + kNonUtf8 + "d");
  EXPECT_NE(std::string(b()->folder), hux_picker_folder_path());
  EXPECT_TRUE(fs::is_directory(hux_picker_folder_path()));
}

TEST_F(PickerBrowserTest, StartFolderComesFromTheRequestTheContentsFolderTheAppImageHomeOrHere) {
  write_text(path("game.sfc"), "rom");
  TestModel with_rom = build(path("game.sfc").c_str());
  fs::create_directories(path("app"));
  struct Case {
    const char* what;
    LauncherModel* model;
    std::string start, appimage;
    bool home;
    std::string want;
  } cases[] = {
      {"the request's start", with_rom.get(), roms_, path("app/x.AppImage"), true, roms_},
      // The game's folder, not the game: its name is no answer to another question.
      {"a start that does not exist", with_rom.get(), path("gone"), "", true, dir_},
      {"the AppImage's folder", model_.get(), "", path("app/x.AppImage"), true, path("app")},
      {"an AppImage folder that does not exist", model_.get(), "", path("none/x.AppImage"), true, dir_},
      {"HOME", model_.get(), "", "", true, dir_},
      {"the current folder", model_.get(), "", "", false, fs::current_path().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_.set("RECOMP_APPIMAGE_PATH", c.appimage.empty() ? nullptr : c.appimage.c_str());
    env_.set("HOME", c.home ? dir_.c_str() : nullptr);
    EXPECT_EQ(hux_picker_default_folder(c.model, c.start), c.want);
  }
  // The folder kind with a file to start from opens in the current folder.
  PickerRequest r;
  r.kind = kPickFolder;
  r.start_path = path("game.sfc");
  hux_picker_open_builtin(model_.get(), std::move(r));
  EXPECT_EQ(hux_picker_folder_path(), fs::current_path().string());
  EXPECT_STREQ(b()->name, "");
}

TEST(PickerRules, PatternsUrlsAndFolderKinds) {
  const struct {
    std::vector<std::string> patterns;
    const char* path;
    bool match;
  } patterns[] = {
      {{"*.gb", "*.gbc"}, "/roms/Pocket.GBC", true},
      {{"*.gb", "*.gbc"}, "/roms/readme.txt", false},
      {{}, "/roms/readme.txt", true},
      {{"*.*"}, "/roms/noext", true},
      {{"", "*"}, "/roms/noext", true},
      {{"*"}, "", true},
      {{"game.cfg"}, "/x/GAME.CFG", true},
      {{"game.cfg"}, "/x/my-game.cfg", false},
      {{"*.sfc"}, "/roms.sfc/rom.smc", false},
  };
  for (const auto& c : patterns) EXPECT_EQ(hux_picker_matches(c.patterns, c.path), c.match) << c.path;

  EXPECT_EQ(hux_picker_file_url("/home/pat/My Games/100%"), "file:///home/pat/My%20Games/100%25");
  EXPECT_EQ(hux_picker_file_url("/a\\b/caf\xC3\xA9"), "file:///a%5Cb/caf%C3%A9") << "a backslash is part of a name";
  EXPECT_EQ(hux_picker_file_url("//srv/x"), "file:///srv/x") << "a leading // is the root";
  EXPECT_EQ(hux_picker_file_url("rel/x~_.-"), "file:///rel/x~_.-");

  ScratchFolder dir;
  fs::create_directories("My Mods");
  fs::create_directory_symlink("My Mods", "link");
  std::string url, error;
  EXPECT_TRUE(hux_picker_folder_url("My Mods", &url, &error)) << error;
  EXPECT_EQ(url, hux_picker_file_url(dir.path + "/My Mods"));
  EXPECT_EQ(url.find("My%20Mods"), url.size() - 9);
  const std::string not_found = std::generic_category().message(ENOENT);
  const struct {
    const char* folder;
    std::string error;
  } refused[] = {
      {"", "No folder selected."},
      {nullptr, "No folder selected."},
      {"link", "The selected folder does not exist."},
      {"My Mods/file", "The selected folder does not exist."},
      {"missing", not_found},  // the system's own sentence
  };
  write_text("My Mods/file", "");
  for (const auto& c : refused) {
    EXPECT_FALSE(hux_picker_folder_url(c.folder, &url, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(url, "");
  }

  ModResourceInfo r{};
  for (const char* kind : {"directory", "folder"}) {
    std::snprintf(r.kind, sizeof r.kind, "%s", kind);
    EXPECT_TRUE(hux_picker_is_folder_kind(&r));
  }
  for (const char* kind : {"file", "Folder", ""}) {
    std::snprintf(r.kind, sizeof r.kind, "%s", kind);
    EXPECT_FALSE(hux_picker_is_folder_kind(&r));
  }
  EXPECT_FALSE(hux_picker_is_folder_kind(nullptr));
  // "/" is a folder of its own device; /proc is a mount point on every Linux.
  EXPECT_TRUE(hux_picker_plain_folder("/"));
  EXPECT_FALSE(hux_picker_plain_folder("/proc"));
}

TEST(PickerRules, FinishingCallsTheCompletionOnceAndMayOpenTheNextPicker) {
  int calls = 0;
  PickerRequest first;
  first.completion = [&calls](const char* path) {
    ++calls;
    EXPECT_EQ(path, nullptr);
    EXPECT_FALSE(hux_picker_browser()->open) << "closed before the completion runs";
    PickerRequest next;
    next.kind = kPickSave;
    next.completion = [&calls](const char*) { calls += 10; };
    hux_picker_open_builtin(nullptr, std::move(next));
  };
  hux_picker_open_builtin(nullptr, std::move(first));
  hux_picker_finish(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(hux_picker_browser()->open);
  EXPECT_STREQ(hux_picker_browser()->title, "Save file");
  hux_picker_finish("/x");
  EXPECT_EQ(calls, 11);
  hux_picker_finish(nullptr);  // closed: nothing to call
  EXPECT_EQ(calls, 11);
}

}  // namespace

}  // namespace picker_browser_test
