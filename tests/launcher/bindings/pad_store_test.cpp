// The pad-binding store (input.ini): loading repairs and upgrades, every
// change rewrites only the store's own sections, and names a device reports
// never break a line.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "launcher/bindings/pad_store.h"
#include "tests/support/scratch_folder.h"

namespace pad_store_test {

namespace {

const char kGuid[] = "030000005e0400008e02000010010000";

// Each test gets its own scratch folder holding input.ini, and reset_all runs on both ends because
// the store keeps what it loaded between calls, so one test's file would otherwise leak into the
// next.
class PadStore : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    hux_pad_store_reset_all();
    ini_ = path("input.ini");
  }
  void TearDown() override {
    hux_pad_store_reset_all();
    ScratchFolderTest::TearDown();
  }
  // Returns the text the store shows for one action's source on one pad; the buffer size is passed
  // so the store bounds its own write into the 48 bytes.
  std::string label(const char* guid, int action) {
    char out[48];
    hux_pad_store_source_label(&kPadSpecPsx, ini_.c_str(), guid, action, out, sizeof out);
    return out;
  }
  std::string ini_;
};

// A file written before the stick actions existed is rewritten as soon as it loads. The user's
// comment and [controller] lines stay first and in their order, [mapping] keys are padded to a
// ten-column field ("up        = "), and ls_up and rs_right are added with their defaults.
TEST_F(PadStore, AnOldFileGainsTheStickActionsAtOnce) {
  write_text(ini_, "; mine\n[controller]\nenabled = true\n\ndevice = 0\n[mapping]\nup = dpup\n");
  ASSERT_NE(hux_pad_store_load(&kPadSpecPsx, ini_.c_str()), nullptr);
  const std::string text = read_text(ini_);
  EXPECT_EQ(text.rfind("; mine\n[controller]\nenabled = true\ndevice = 0\n[mapping]\nup        = dpup\n", 0), 0u)
      << text;  // foreign lines kept in place; the blank line inside them is lost
  EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos);
  EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
}

// The store reads the file the way the runtime does. Source names lose their case, only the first
// of a comma list counts, a value that clashes with another action's default is repaired, and an
// unknown key such as bogus sits in the file without being asserted on.
TEST_F(PadStore, SourcesReadAsTheRuntimeReadsThem) {
  write_text(ini_, std::string("[mapping.") + kGuid + "]\nup = dpdown\ndown = dpdown\ntriangle = Y, B\n"
                   "select = DISABLED\nstart = none\nNAME = Pad One\nname = Second\ndeadzone = 250\n"
                   "name_custom = 3\nbogus = a\n[mapping]\ncircle = A\nls_up = lefty-\n");
  PadBindStore* store = hux_pad_store_load(&kPadSpecPsx, ini_.c_str());
  ASSERT_NE(store, nullptr);
  // up and down both held dpdown, so up, whose value was down's default, goes back to its own
  // default.
  EXPECT_EQ(label(kGuid, 0), "dpup");  // up had taken down's default: repaired
  EXPECT_EQ(label(kGuid, 1), "dpdown");
  // "Y, B" keeps only its first source, in lower case.
  EXPECT_EQ(label(kGuid, 4), "y");
  EXPECT_EQ(label(kGuid, 15), "back");  // unbound on the pad: the default row shows
  // A deadzone of 250 is capped at 100.
  EXPECT_EQ(hux_pad_store_deadzone(&kPadSpecPsx, ini_.c_str(), kGuid), 100);
  // name_custom = 3 reads back as plain true (1).
  EXPECT_EQ(hux_pad_store_name_is_custom(&kPadSpecPsx, ini_.c_str(), kGuid), 1);
  char name[64];
  hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
  // Of the two name lines, NAME and name, the first one read is the one kept.
  EXPECT_STREQ(name, "Pad One");
  // The repair was written back, with "none" for unbound sources.
  const std::string text = read_text(ini_);
  EXPECT_NE(text.find("select    = none\n"), std::string::npos) << text;
  // The repair also copies the pad's name into a [gamepads] line keyed by its GUID.
  EXPECT_NE(text.find(std::string("[gamepads]\n") + kGuid + " = Pad One\n"), std::string::npos);
  // The shared [mapping] section is rewritten too, so "circle = A" comes back lower-cased.
  EXPECT_NE(text.find("circle    = a\n"), std::string::npos);
}

TEST_F(PadStore, NamesAndGuidsNeverBreakTheFile) {
  // The last argument is a deadzone: 20 here is read back at the end, while -1 elsewhere leaves
  // the default of 10. Line breaks in the name are dropped so it cannot open a new section.
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), kGuid, "Pad\n[mapping]\nup = x", 20);
  char name[64];
  hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Pad[mapping]up = x");
  // A GUID holding ']' would close a section header early, so it is refused, as is the empty GUID,
  // which leaves kGuid as the only known pad.
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), "03]00", "Pad", 20);
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), "", "Pad", 20);
  EXPECT_EQ(hux_pad_store_known_count(&kPadSpecPsx, ini_.c_str()), 1);

  // The reload proves the written file round-trips: the stripped name, the default binding and the
  // deadzone of 20 all come back.
  hux_pad_store_reload(&kPadSpecPsx, ini_.c_str());
  hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Pad[mapping]up = x");
  EXPECT_EQ(label(kGuid, 0), "dpup");
  EXPECT_EQ(hux_pad_store_deadzone(&kPadSpecPsx, ini_.c_str(), kGuid), 20);
}

// However a name comes in, the store holds it as its own file reads it back:
// the blanks a dropped control character leaves at either end would be
// written and trimmed away on the next load (a name of blanks alone was
// written as a [gamepads] line that read back as no name).
TEST_F(PadStore, ANameHoldsWhatTheFileReadsBack) {
  // The four ways a name can enter the store: a [gamepads] line, a name key in the pad's own
  // section, a name the device reports, and one the user types.
  enum Via { kGamepadsLine, kMappingKey, kReported, kTyped };
  const struct {
    Via via;
    const char* name;
    const char* want;
  } cases[] = {
      {kGamepadsLine, "\x01 Pad\x02 ", "Pad"}, {kGamepadsLine, "\x01 \x02", ""},
      {kMappingKey, "\x01  Pad  One", "Pad  One"}, {kReported, " Xbox Pad\t", "Xbox Pad"},
      {kReported, " \n ", ""}, {kTyped, "\tCouch ", "Couch"},
      {kTyped, " \x7F ", ""},  // nothing left: refused
  };
  // Each case starts from an empty store, and the file holds only that case's line, or nothing for
  // the reported and typed cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "via " << c.via << ": " << testing::PrintToString(std::string(c.name)));
    hux_pad_store_reset_all();
    write_text(ini_, c.via == kGamepadsLine ? std::string("[gamepads]\n") + kGuid + " = " + c.name + "\n"
                     : c.via == kMappingKey ? std::string("[mapping.") + kGuid + "]\nname = " + c.name + "\n"
                                            : std::string());
    // A deadzone of -1 leaves the default.
    if (c.via == kReported) hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), kGuid, c.name, -1);
    if (c.via == kTyped) hux_pad_store_set_custom_name(&kPadSpecPsx, ini_.c_str(), kGuid, c.name);
    char name[64];
    hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, c.want);
    // The second check reads the name after a fresh load, so what the store held must be exactly
    // what its own file gives back.
    hux_pad_store_reload(&kPadSpecPsx, ini_.c_str());
    hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
    EXPECT_STREQ(name, c.want) << "after a reload";
  }
}

// Remembering a pad keeps a specific name over the generic "Gamepad", and a name the user chose
// wins over anything a device later reports.
TEST_F(PadStore, RememberingAndRenaming) {
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), kGuid, "Xbox Pad", -1);
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), kGuid, "Gamepad", -1);  // generic: the old name stays
  char name[64];
  hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Xbox Pad");
  hux_pad_store_set_custom_name(&kPadSpecPsx, ini_.c_str(), kGuid, "Couch");
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), kGuid, "Xbox Pad", -1);  // a chosen name stays
  hux_pad_store_name(&kPadSpecPsx, ini_.c_str(), kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Couch");
  // With no deadzone ever given, a known pad and a GUID the store has never seen both read 10.
  EXPECT_EQ(hux_pad_store_deadzone(&kPadSpecPsx, ini_.c_str(), kGuid), 10);
  EXPECT_EQ(hux_pad_store_deadzone(&kPadSpecPsx, ini_.c_str(), "unknown"), 10);

  char guid[40];
  // known_pad fills the GUID and name for an index below the known count and returns 1; at index
  // 2, past the two pads, it returns 0.
  EXPECT_EQ(hux_pad_store_known_pad(&kPadSpecPsx, ini_.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Couch");
  // An empty reported name is shown as "Controller …" followed by the GUID.
  hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), "03000000", "", -1);
  EXPECT_EQ(hux_pad_store_known_pad(&kPadSpecPsx, ini_.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller \u202603000000");
  EXPECT_EQ(hux_pad_store_known_pad(&kPadSpecPsx, ini_.c_str(), 2, guid, sizeof guid, name, sizeof name), 0);

  // Forgetting a pad drops it from the count and removes every line that carries its GUID.
  hux_pad_store_forget(&kPadSpecPsx, ini_.c_str(), kGuid);
  EXPECT_EQ(hux_pad_store_known_count(&kPadSpecPsx, ini_.c_str()), 1);
  EXPECT_EQ(read_text(ini_).find(kGuid), std::string::npos);
}

TEST_F(PadStore, CapturedInputsAndAFullTable) {
  // The arguments after the action are a kind (2 axis, 1 button, 0 none), a code, and a direction;
  // here they are LEFTX with -1, which reads back as "leftx-".
  hux_pad_store_set_source(&kPadSpecPsx, ini_.c_str(), kGuid, 6, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
  EXPECT_EQ(label(kGuid, 6), "leftx-");
  hux_pad_store_set_source(&kPadSpecPsx, ini_.c_str(), kGuid, 7, 1, SDL_CONTROLLER_BUTTON_START, 0);
  EXPECT_EQ(label(kGuid, 7), "start");
  // Kind 0 unbinds action 8 for this pad, and the label then falls back to the default row.
  hux_pad_store_set_source(&kPadSpecPsx, ini_.c_str(), kGuid, 8, 0, 0, 0);
  EXPECT_EQ(label(kGuid, 8), "leftshoulder");  // unbound on the pad: the default shows
  // reset_pad drops the pad's own sources, so action 6 shows its default "a" again.
  hux_pad_store_reset_pad(&kPadSpecPsx, ini_.c_str(), kGuid);
  EXPECT_EQ(label(kGuid, 6), "a");

  // kGuid plus pad1 through pad(kPadStoreEntries-1) makes exactly kPadStoreEntries known pads.
  for (int i = 1; i < kPadStoreEntries; i++)
    hux_pad_store_remember_pad(&kPadSpecPsx, ini_.c_str(), ("pad" + std::to_string(i)).c_str(), "", -1);
  EXPECT_EQ(hux_pad_store_known_count(&kPadSpecPsx, ini_.c_str()), kPadStoreEntries);
  const std::string before = read_text(ini_);
  // With the table full, setting a source for "pad17" must leave the file byte for byte as it was.
  hux_pad_store_set_source(&kPadSpecPsx, ini_.c_str(), "pad17", 0, 1, 0, 0);
  EXPECT_EQ(read_text(ini_), before);
}

// The first spec and three copies of it at other addresses all get a store. A fifth spec, N64,
// gets null and one line on stderr.
TEST_F(PadStore, FourSpecsAtMost) {
  static const PadBindSpec extra[3] = {kPadSpecPsx, kPadSpecPsx, kPadSpecPsx};
  EXPECT_NE(hux_pad_store_for_spec(&kPadSpecPsx), nullptr);
  for (const PadBindSpec& s : extra) EXPECT_NE(hux_pad_store_for_spec(&s), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(hux_pad_store_for_spec(&kPadSpecN64), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[pad_binds] no free store for spec"), std::string::npos);
}

// hux_path_sibling replaces the last path part after either '/' or '\\'. A bare name, or a null
// reference, gives the sibling name alone.
TEST_F(PadStore, SiblingPaths) {
  const struct {
    const char* reference;
    const char* sibling;
  } cases[] = {{"/a/b/keybinds.ini", "/a/b/input.ini"}, {"C:\\x\\keys.ini", "C:\\x\\input.ini"},
               {"keybinds.ini", "input.ini"}, {nullptr, "input.ini"}};
  for (const auto& c : cases) {
    char out[64];
    hux_path_sibling(c.reference, "input.ini", out, sizeof out);
    EXPECT_STREQ(out, c.sibling);
  }
}

}  // namespace

}  // namespace pad_store_test
