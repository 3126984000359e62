// The Mods page's operations over a fake provider that fails on demand:
// switching a feature and "Disable all" with their rollback, the install
// completion, versions and removal, the files a feature asks for one after
// another, the lists the netplay pages read; and the pure rules: search,
// order, author links, integer options over the whole 64-bit range, and the
// rows of a feature's files.
#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "launcher/jobs/mod_calls.h"
#include "launcher/jobs/mod_edits.h"
#include "launcher/jobs/mod_files.h"
#include "launcher/model/theme.h"
#include "platform/file_dialog.h"
#include "tests/launcher/jobs/fake_mods.h"
#include "tests/launcher/model_fixture.h"

namespace mod_edits_test {

namespace {

using fake_mods::feature;
using fake_mods::option;
using fake_mods::resource;

// The native dialog answers from a queue (an empty answer cancels) and keeps
// the titles it was asked with.
std::deque<std::string> g_answers;
std::vector<std::string> g_titles;
// Stands in for the native dialog. It answers cancelled when the queue is empty, when the next
// answer is empty, or when the answer plus its terminator would not fit in size bytes; otherwise
// it copies the answer with its NUL.
int queued_dialog(const FileDialogRequest* request, char* out, size_t size) {
  g_titles.push_back(request->title ? request->title : "");
  if (g_answers.empty()) return kFileDialogCancelled;
  const std::string a = g_answers.front();
  g_answers.pop_front();
  if (a.empty() || a.size() >= size) return kFileDialogCancelled;
  std::memcpy(out, a.c_str(), a.size() + 1);
  return kFileDialogChosen;
}

// Every test gets a fresh fake wired into config_ before it calls build(), and TearDown removes
// the dialog hook so no later test reaches this queue.
class ModEdits : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    table_ = fake_mods::table(&fake_);
    config_.mods = &table_;
    g_answers.clear();
    g_titles.clear();
    platform_file_dialog_set_hook(queued_dialog);
  }
  void TearDown() override {
    platform_file_dialog_set_hook(nullptr);
    LauncherFolderTest::TearDown();
  }

  fake_mods::Fake fake_;
  ModLauncherProvider table_{};
};

TEST_F(ModEdits, SwitchingAFeatureFailsWithTheProvidersSentenceOrOurs) {
  fake_.features = {feature("hud.pack", "hud", "HUD"), feature("cap", "capture", "Capture", 0)};
  fake_.features[1].gated = 1;
  TestModel m = build();
  // The fake records each call as text; switching on gives "enable <package>/<feature> 1" and
  // leaves the status line empty.
  EXPECT_TRUE(hux_mods_set_feature(m.get(), &fake_.features[0], true));
  EXPECT_EQ(fake_.calls.back(), "enable hud.pack/hud 1");
  EXPECT_STREQ(m->status_line, "");

  fake_.refuse = "enable hud.pack/hud";
  fake_.refusal = "HUD needs the widescreen patch.";
  EXPECT_FALSE(hux_mods_set_feature(m.get(), &fake_.features[0], false));
  EXPECT_STREQ(m->status_line, "HUD needs the widescreen patch.");
  // With no sentence from the provider, the launcher writes its own generic one.
  fake_.refusal.clear();  // a refusal without a sentence
  EXPECT_FALSE(hux_mods_set_feature(m.get(), &fake_.features[0], false));
  EXPECT_STREQ(m->status_line, "The mod operation failed.");

  // A gated feature that is off does not count: nothing reaches the provider.
  const size_t calls = fake_.calls.size();
  EXPECT_FALSE(hux_mods_set_feature(m.get(), &fake_.features[1], true));
  // Nor while a setup job runs.
  m->job_running = 1;
  EXPECT_FALSE(hux_mods_set_feature(m.get(), &fake_.features[0], true));
  EXPECT_EQ(fake_.calls.size(), calls);
}

TEST_F(ModEdits, DisableAllRestoresWhatItSwitchedOffWhenTheProviderRefusesOne) {
  fake_.features = {feature("a", "one", "One", 1), feature("a", "two", "Two", 1), feature("b", "off", "Off", 0),
                    feature("b", "three", "Three", 1), feature("c", "cap", "Capture", 1)};
  fake_.features[4].gated = 1;
  // Feature 4 is gated, so restricted mode locks it and Disable all must skip it.
  table_.restricted_mode = 1;  // the gated one is locked: left alone
  // The third switch-off is refused. The two features already switched off are switched back on in
  // reverse order, and the feature that was already off is never called.
  fake_.refuse = "enable b/three 0";
  fake_.refusal = "Three is needed by a package that is on.";
  TestModel m = build();
  EXPECT_FALSE(hux_mods_disable_all(m.get()));
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"enable a/one 0", "enable a/two 0", "enable b/three 0",
                                                   "enable a/two 1", "enable a/one 1"}));
  EXPECT_STREQ(m->status_line, "Three is needed by a package that is on.");
  // After the rollback every feature is as it started: only "off" is off, and the locked one was
  // never touched.
  for (const ModFeatureInfo& f : fake_.features) EXPECT_EQ(f.enabled, std::string(f.feature_id) == "off" ? 0 : 1);

  fake_.refuse.clear();
  fake_.calls.clear();
  EXPECT_TRUE(hux_mods_disable_all(m.get()));
  // Three calls: a/one, a/two and b/three; the feature already off and the locked one get none.
  EXPECT_EQ(fake_.calls.size(), 3u);
  EXPECT_STREQ(m->status_line, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_EQ(fake_.features[4].enabled, 1);
}

TEST_F(ModEdits, InstallVersionsRemovalAndOptionsReportEachFailure) {
  TestModel m = build();
  // A null path is a cancelled pick: nothing reaches the provider.
  hux_pick_done_install_mod(m.get(), nullptr);  // cancelled
  EXPECT_TRUE(fake_.calls.empty());
  hux_pick_done_install_mod(m.get(), "/in/hud.snesmod");
  EXPECT_STREQ(m->status_line, "Package installed. Changes apply when you press PLAY.");
  fake_.refuse = "install";
  fake_.refusal = "archive has no manifest.toml";
  hux_pick_done_install_mod(m.get(), "/in/bad.snesmod");
  EXPECT_STREQ(m->status_line, "archive has no manifest.toml");

  // Removal moves the selection up one, never below 0.
  fake_.refuse.clear();
  struct Case {
    int selected, after;
  } cases[] = {{3, 2}, {0, 0}};
  for (const Case& c : cases) {
    m->mods_selected_package = c.selected;
    EXPECT_TRUE(hux_mods_remove_version(m.get(), "hud.pack", "1.0.0"));
    EXPECT_EQ(m->mods_selected_package, c.after);
  }
  fake_.refuse = "remove";
  fake_.refusal = "Disable this package's features before removing it.";
  m->mods_selected_package = 2;
  EXPECT_FALSE(hux_mods_remove_version(m.get(), "hud.pack", "1.1.0"));
  // A refused removal leaves the selection where it was.
  EXPECT_EQ(m->mods_selected_package, 2);
  EXPECT_STREQ(m->status_line, "Disable this package's features before removing it.");

  fake_.refuse = "select";
  // An empty refusal falls back to the generic sentence, as it does for switching.
  fake_.refusal = "";
  EXPECT_FALSE(hux_mods_select_version(m.get(), "hud.pack", "9.9"));
  EXPECT_STREQ(m->status_line, "The mod operation failed.");

  fake_.refuse = "option";
  fake_.refusal = "Scale is outside its allowed range";
  EXPECT_FALSE(hux_mods_set_option(m.get(), "hud.pack", "hud", "scale", "99"));
  EXPECT_STREQ(m->status_line, "Scale is outside its allowed range");
  fake_.refuse.clear();
  // A null feature id sets a package-level option; the recorded call names only the package.
  EXPECT_TRUE(hux_mods_set_option(m.get(), "hud.pack", nullptr, "theme", "dark"));
  EXPECT_EQ(fake_.calls.back(), "package option hud.pack/theme=dark");
}

TEST_F(ModEdits, AFeatureSwitchedOnAsksForItsMissingFilesOneAfterAnother) {
  fake_.features = {feature("msu.pack", "music", "Music")};
  // The ROM already has a path and Notes is optional, so only the two required files without a
  // path are asked for.
  fake_.resources = {resource("rom", "Original ROM", 1, "/roms/a.sfc"), resource("tracks", "Music tracks", 1),
                     resource("notes", "Notes", 0), resource("voices", "Voice pack", 1)};
  TestModel m = build();
  g_answers = {"/music/tracks"};  // the second file; the third is cancelled
  ASSERT_TRUE(hux_mods_set_feature(m.get(), &fake_.features[0], true));
  // The titles are the resource labels, asked for in table order after the feature is switched on.
  EXPECT_EQ(g_titles, (std::vector<std::string>{"Music tracks", "Voice pack"}));
  // The chosen folder goes to the provider as a path call right after the enable call.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"enable msu.pack/music 1", "path msu.pack/music/tracks=/music/tracks"}));
  EXPECT_STREQ(m->status_line, "Voice pack not selected. Select it under Files before PLAY.");

  // A file the provider refuses ends the walk with its sentence.
  fake_.resources[1] = resource("tracks", "Music tracks", 1);
  // Entry 1 was just replaced without a path, so Music tracks is missing again, and the provider
  // now refuses paths.
  fake_.refuse = "path";
  fake_.refusal = "The folder holds no tracks.";
  g_titles.clear();
  // The second answer stays queued: the walk stops at the refusal before Voice pack is asked for.
  g_answers = {"/music/empty", "/never/asked"};
  hux_mods_request_missing(m.get(), "msu.pack", "music", 0);
  EXPECT_EQ(g_titles, std::vector<std::string>{"Music tracks"});
  EXPECT_STREQ(m->status_line, "The folder holds no tracks.");
}

TEST_F(ModEdits, ClearingAndOpeningAFileSayWhatHappened) {
  TestModel m = build();
  const ModResourceInfo notes = resource("notes", "Notes", 0, "/docs/notes.txt");
  EXPECT_TRUE(hux_mods_clear_resource(m.get(), "p", "f", &notes));
  EXPECT_EQ(fake_.calls.back(), "path p/f/notes=");
  EXPECT_STREQ(m->status_line, "Notes selection cleared. Changes apply on PLAY.");

  const ModResourceInfo folder = resource("tex", "Textures", 0, "/packs/tex", "folder");
  // Each lambda stands in for the system folder opener: it returns success and may fill in a
  // reason.
  auto opens = [](const char*, std::string*) { return true; };
  auto fails = [](const char*, std::string* why) {
    *why = "No such folder.";
    return false;
  };
  auto fails_quietly = [](const char*, std::string*) { return false; };
  EXPECT_TRUE(hux_mods_open_resource_folder(m.get(), &folder, opens));
  EXPECT_STREQ(m->status_line, "Textures opened.");
  EXPECT_FALSE(hux_mods_open_resource_folder(m.get(), &folder, fails));
  EXPECT_STREQ(m->status_line, "Could not open folder: No such folder.");
  EXPECT_FALSE(hux_mods_open_resource_folder(m.get(), &folder, fails_quietly));
  EXPECT_STREQ(m->status_line, "Could not open folder: The system folder opener failed.");
}

TEST_F(ModEdits, MissingFilesAndRequirementNamesForTheNetplayPages) {
  fake_.resources = {resource("rom", "Original ROM", 1), resource("opt", "Extras", 0),
                     resource("tracks", "Music tracks", 1, "/m")};
  std::vector<HuxMissingFile> missing;
  // Only required resources without a path are collected: Extras is optional and Music tracks has
  // one.
  hux_mods_collect_missing(&table_, "msu.pack", "MSU Pack", &missing, "music");
  hux_mods_collect_missing(&table_, "msu.pack", "MSU Pack", &missing, "voices");  // the same label: once
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_STREQ(missing[0].resource.label, "Original ROM");
  EXPECT_EQ(missing[0].package_name, "MSU Pack");

  TestModel m = build();
  // The fake answers the same resources for every feature. Each required label appears once,
  // joined with a comma, and the empty piece between the semicolons adds nothing.
  EXPECT_EQ(hux_view_mod_requirements(m.get(), "a/x;;b"), "Original ROM, Music tracks");
  fake_.resources.clear();
  // With no resources the feature ids stand in: "x" is named once though two entries give it, and
  // "b", with no slash, adds nothing.
  EXPECT_EQ(hux_view_mod_requirements(m.get(), "a/x;;b;c/x"), "x");
  EXPECT_EQ(hux_view_mod_requirements(m.get(), ""), "");
}

// Splitting is on commas only. Empty pieces are dropped, case and leading spaces stay as written,
// and null or empty text gives no patterns.
TEST(ModFileRules, PatternsKeepOnlyTheNonEmptyPiecesAsWritten) {
  EXPECT_EQ(hux_mods_split_patterns(",*.sfc,,*.SMC,"), (std::vector<std::string>{"*.sfc", "*.SMC"}));
  EXPECT_EQ(hux_mods_split_patterns(" *.a"), std::vector<std::string>{" *.a"});
  EXPECT_TRUE(hux_mods_split_patterns("").empty());
  EXPECT_TRUE(hux_mods_split_patterns(nullptr).empty());
}

TEST(ModRules, IntegerOptionsSnapOntoTheirGridOverTheWholeRange) {
  constexpr int64_t lo = INT64_MIN, hi = INT64_MAX;
  struct Case {
    int64_t value, min, max, step, want;
  } cases[] = {
      {8, 0, 10, 3, 6},        {12, 0, 10, 3, 9},     {-4, 0, 10, 3, 0},      {7, 0, 10, 0, 7},
      {7, 0, 10, -5, 7},       {-7, -10, 10, 4, -10}, {5, 5, 1, 1, 5},  // bounds the wrong way round: min
      {hi, lo, hi, 10, hi - 5},  // (2^64 - 1) mod 10 = 5
      {0, lo, hi, 3, -2},        // 2^63 mod 3 = 2
      {lo, lo, hi, 7, lo},       {hi, lo, hi, hi, lo + hi + hi},  // two whole steps up from min
      {hi, 0, hi, hi, hi},       {-1, lo, -1, 2, -2},
  };
  // Each value is clamped to min..max, then taken down to min plus a whole number of steps. For
  // example, 8 in 0..10 step 3 is 8 above min, two whole steps, so 6; 12 clamps to 10 and becomes
  // 9; -7 in -10..10 step 4 is 3 above min, no whole step, so -10. A step of 0 or less keeps the
  // clamped value. Over INT64_MIN..INT64_MAX the distance from min reaches 2^64 - 1, beyond
  // int64_t.
  for (const Case& c : cases)
    EXPECT_EQ(hux_mods_option_snap(c.value, c.min, c.max, c.step), c.want)
        << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
}

TEST(ModRules, IntegerTextsThatAreNotWholeNumbersReadAsTheMinimum) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {{"42", 42}, {"-5", -5}, {"abc", 3}, {"12x", 3}, {"", 0}, {"99999999999999999999", 3},
               {"9223372036854775807", INT64_MAX}};
  // Only whole text that fits int64_t is read. Trailing letters, no digits or a value past
  // INT64_MAX give the fallback 3, while empty text reads as 0 rather than the fallback.
  for (const Case& c : cases) EXPECT_EQ(hux_mods_option_parse(c.text, 3), c.want) << c.text;
}

TEST(ModRules, AuthorLinksAreFoundWhereTheyOccurWhateverTheirOrder) {
  ModLinkInfo links[MOD_LINK_COUNT] = {};  // as a record holds them
  fake_mods::put(links[0].name, "Bob");
  fake_mods::put(links[0].url, "https://bob.example/");
  fake_mods::put(links[1].name, "Ann");
  fake_mods::put(links[1].url, "https://ann.example/");
  fake_mods::put(links[2].name, "and");  // no URL: plain text
  fake_mods::put(links[3].name, "Ann");  // the same name later in the list loses the tie
  fake_mods::put(links[3].url, "javascript:alert(1)");
  // Pieces follow the text, not the link list: Ann comes first though Bob is entry 0. "and" has no
  // URL, so it merges with its spaces into one plain piece, and "%s%n" passes through as literal
  // text.
  const std::vector<HuxAuthorPiece> pieces = hux_mods_author_pieces("Ann and Bob, %s%n", links, 4);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].text, "Ann");
  EXPECT_STREQ(pieces[0].url, "https://ann.example/");
  EXPECT_EQ(pieces[1].text, " and ");
  EXPECT_EQ(pieces[1].url, nullptr);
  EXPECT_EQ(pieces[2].text, "Bob");
  EXPECT_STREQ(pieces[2].url, "https://bob.example/");
  EXPECT_EQ(pieces[3].text, ", %s%n");
  // A count of 0 consults no links, so the whole text is one plain piece; empty text gives no
  // pieces.
  EXPECT_EQ(hux_mods_author_pieces("Solo", links, 0).size(), 1u);
  EXPECT_TRUE(hux_mods_author_pieces("", links, 4).empty());
  EXPECT_EQ(hux_mods_author_pieces("Ann", links, 99).size(), 1u) << "a count beyond the record is capped";
}

TEST(ModRules, SearchAndOrderOfFeaturesAndPackages) {
  ModFeatureInfo f = feature("hud.pack", "minimap", "Mini Map", 1, "Interface");
  f.tag = 1;
  const struct {
    const char* search;
    bool hit;
  } searches[] = {{"", true},          {"MINI", true},      {"interface", true}, {"hud.PACK", true},
                  {"experimental", true}, {"mini-map", false}, {"developer", false}};
  // Matching is case-insensitive and looks in the name, group and package id. With tag 1,
  // "experimental" matches but "developer" does not, and "mini-map" is not a substring of "Mini
  // Map".
  for (const auto& s : searches) EXPECT_EQ(hux_mods_feature_matches(s.search, &f), s.hit) << s.search;
  EXPECT_TRUE(hux_mods_feature_matches(nullptr, nullptr));

  ModPackageInfo p{};
  fake_mods::put(p.name, "Widescreen HUD");
  fake_mods::put(p.description, "Moves the status bar.");
  // Package search reads the description too; "minimap" appears in neither the name nor the
  // description.
  EXPECT_TRUE(hux_mods_package_matches("STATUS", &p));
  EXPECT_FALSE(hux_mods_package_matches("minimap", &p));

  // group, then name, then package id, then feature id
  const ModFeatureInfo a = feature("z", "z", "Zed", 0, "A"), b = feature("a", "a", "Alpha", 0, "B"),
                       c = feature("a", "b", "Alpha", 0, "B"), d = feature("b", "a", "Alpha", 0, "B");
  // a sorts first on group A though its name is Zed. b and c differ only in feature id, and c
  // before d shows that package id counts before feature id, since c's feature id is the larger.
  EXPECT_TRUE(hux_mods_order_less(a, b));
  EXPECT_TRUE(hux_mods_order_less(b, c));
  EXPECT_TRUE(hux_mods_order_less(c, d));
  EXPECT_FALSE(hux_mods_order_less(d, a));
  EXPECT_FALSE(hux_mods_order_less(b, b));
}

TEST(ModRules, RestrictedModeLocksOnlyGatedFeatures) {
  fake_mods::Fake fake;
  fake.features = {feature("cap", "capture", "Capture", 1), feature("both", "free", "Free"),
                   feature("both", "gated", "Gated")};
  fake.features[0].gated = fake.features[2].gated = 1;
  ModLauncherProvider p = fake_mods::table(&fake);
  // Active means enabled and not locked; a gated feature is locked only in restricted mode.
  EXPECT_TRUE(hux_mods_feature_active(&p, &fake.features[0]));  // gated, on, not restricted
  EXPECT_FALSE(hux_mods_feature_active(&p, &fake.features[2]));  // gated and off
  EXPECT_FALSE(hux_mods_feature_locked(&p, &fake.features[0]));
  // Two are active: the gated capture feature and the ungated Free one, while Gated is off.
  EXPECT_EQ(hux_mods_count_active(&p), 2);
  EXPECT_TRUE(hux_mods_feature_allowed(&p, "cap"));
  p.restricted_mode = 1;
  EXPECT_TRUE(hux_mods_feature_locked(&p, &fake.features[0]));
  EXPECT_FALSE(hux_mods_feature_active(&p, &fake.features[0]));
  EXPECT_EQ(hux_mods_count_active(&p), 1);
  // Here "cap" is refused. "both", which holds an ungated feature beside its gated one, stays
  // allowed, as do an unknown id and null.
  EXPECT_FALSE(hux_mods_feature_allowed(&p, "cap"));
  EXPECT_TRUE(hux_mods_feature_allowed(&p, "both"));
  EXPECT_TRUE(hux_mods_feature_allowed(&p, "nobody"));
  EXPECT_TRUE(hux_mods_feature_allowed(&p, nullptr));
  EXPECT_FALSE(hux_mods_feature_active(nullptr, nullptr));
  EXPECT_EQ(hux_mods_count_active(nullptr), 0);
}

TEST(ModRules, FileRowsColourTheirStatusAndNameTheirButton) {
  struct Case {
    ModResourceInfo r;
    int color;
    const char* button;
  };
  ModResourceInfo pack = resource("tex", "Textures", 0, "/t", "folder");
  fake_mods::put(pack.file_description, "HD texture pack");
  ModResourceInfo absent = resource("tex", "Textures", 1, "", "folder");
  fake_mods::put(absent.file_description, "HD texture pack");
  fake_mods::put(absent.status, "No texture pack installed");
  ModResourceInfo bad = resource("rom", "ROM", 0, "/x.sfc");
  bad.satisfied = 0;
  // An optional resource with a path is green. A required one with a path is link colour unless
  // satisfied is 0, which warns like a missing path. The required empty folder with a status text
  // shows label colour, and an optional empty folder counts as satisfied. Rows with a file
  // description name it on the button whether set or not; others say Select or Change, file or
  // folder.
  const Case cases[] = {
      {pack, kModStatusGreen, "Select Texture Pack Folder"},
      {absent, kThemeLabel, "Select Texture Pack Folder"},
      {resource("rom", "ROM", 1, "/a.sfc"), kThemeLink, "Change file"},
      {resource("rom", "ROM", 1), kThemeWarning, "Select file"},
      {bad, kThemeWarning, "Change file"},
      {resource("d", "Dir", 1, "/d", "directory"), kThemeLink, "Change folder"},
      {resource("d", "Dir", 0, "", "folder"), kThemeLink, "Select folder"},  // optional and empty: satisfied
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.label);
    EXPECT_EQ(hux_mods_resource_status_color(&c.r), c.color);
    EXPECT_STREQ(hux_mods_resource_button(&c.r), c.button);
  }
  // The tail follows the last separator, whether slash or backslash; text without one comes back
  // whole.
  EXPECT_STREQ(hux_mods_path_tail("C:\\packs\\hd/tex"), "tex");
  EXPECT_STREQ(hux_mods_path_tail("plain"), "plain");
}

}  // namespace

}  // namespace mod_edits_test
