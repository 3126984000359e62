// state.toml: the writer's exact text, what the tolerant reader makes of
// damaged or odd files, round trips, and failures that must leave the
// player's old selection in place.
#include "mods/mod_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tests/mods/mod_fixtures.h"

namespace mod_state_test {

namespace {

using namespace mod_fixtures;

// Runs the stream reader on the given text and returns what the writer makes of the result, so
// reader tests compare the selection as canonical text.
std::string read_back_text(const std::string& file_text, ModRuntime* rt) {
  std::istringstream in(file_text);
  mod_state_read_stream(rt, in);
  return mod_state_text(rt);
}

class ModState : public ModsFolderTest {
 protected:
  void SetUp() override {
    ModsFolderTest::SetUp();
    // Points the runtime at the fixture's mods folder so mod_state_write and mod_state_read use
    // its state.toml.
    rt_.mods_dir = mods_;
  }
};

TEST_F(ModState, WritesTheSelectionInItsFixedLayout) {
  // With nothing selected, only the format version line is written.
  EXPECT_EQ(mod_state_text(&rt_), "format_version = 1\n");

  // The expected text shows the fixed order: shared resources, then packages sorted by id, then
  // each feature with its values sorted by key, then resource paths; the empty path is left out,
  // and a feature that was never enabled still gets enabled = false.
  ModPackageState& p = rt_.package_states["demo.pack"];
  p.version = "1.0.0";
  p.features["alpha"].enabled = 1;
  ModFeatureState& beta = p.features["beta"];
  beta.values["volume"] = "5";
  beta.values["mode"] = "fast";
  beta.resource_paths["rom"] = "/roms/a.sfc";
  beta.resource_paths["empty"] = "";
  rt_.shared_resource_paths["shared.key"] = "/music";
  // Touching the map entry creates a package with an empty version, which is still written as
  // version = "".
  rt_.package_states["aaa"];  // no version chosen
  EXPECT_EQ(mod_state_text(&rt_),
            "format_version = 1\n"
            "\n[[shared_resource]]\nid = \"shared.key\"\npath = \"/music\"\n"
            "\n[[package]]\nid = \"aaa\"\nversion = \"\"\n"
            "\n[[package]]\nid = \"demo.pack\"\nversion = \"1.0.0\"\n"
            "\n[[feature]]\npackage_id = \"demo.pack\"\nid = \"alpha\"\nenabled = true\n"
            "\n[[feature]]\npackage_id = \"demo.pack\"\nid = \"beta\"\nenabled = false\n"
            "\n[feature.values]\nmode = \"fast\"\nvolume = \"5\"\n"
            "\n[[resource]]\npackage_id = \"demo.pack\"\nfeature_id = \"beta\"\nid = \"rom\"\npath = \"/roms/a.sfc\"\n");
}

TEST_F(ModState, RoundTripKeepsEveryTextAndSetsEveryFeature) {
  // Quote, backslash, tab, newline and a hash must all survive escaping on write and come back
  // unchanged on read.
  const std::string awkward = "quote \" back \\ tab \t line\nend # not a comment";
  ModPackageState& p = rt_.package_states["demo.pack"];
  p.version = "2.0.0";
  ModFeatureState& f = p.features["main"];
  f.values["text"] = awkward;
  f.resource_paths["rom"] = "/ü/" + awkward;
  f.resource_paths["unset"] = "";
  p.features["other"].enabled = 1;
  rt_.shared_resource_paths["key"] = awkward;
  rt_.shared_resource_paths["blank"] = "";

  std::string err;
  ASSERT_TRUE(mod_state_write(&rt_, &err)) << err;
  ModRuntime back;
  back.mods_dir = mods_;
  ASSERT_TRUE(mod_state_read(&back, &err)) << err;

  EXPECT_EQ(back.shared_resource_paths, rt_.shared_resource_paths);
  ASSERT_EQ(back.package_states.size(), 1u);
  const ModPackageState& q = back.package_states["demo.pack"];
  EXPECT_EQ(q.version, "2.0.0");
  EXPECT_EQ(q.features.at("main").values, f.values);
  // The empty path for unset is not written, so only rom comes back.
  EXPECT_EQ(q.features.at("main").resource_paths,
            (std::map<std::string, std::string>{{"rom", "/ü/" + awkward}}));
  EXPECT_EQ(q.features.at("main").enabled, 0);
  // After a read every feature has enabled_set = 1, even main, which was never enabled: a written
  // enabled = false counts as a saved choice.
  EXPECT_EQ(q.features.at("main").enabled_set, 1);
  EXPECT_EQ(q.features.at("other").enabled, 1);
  EXPECT_EQ(q.features.at("other").enabled_set, 1);
  // The temporary file used while writing is gone after a successful write.
  EXPECT_FALSE(fs::exists(mods_ / "state.toml.tmp"));
}

// The reader is line-based and applies each key to the latest recognised header: keys out of
// order, unquoted strings, bad escapes and headers with blanks or capitals are skipped, while an
// unknown header leaves the previous section active.
TEST_F(ModState, ReaderSkipsWhatItCannotUse) {
  const std::string head = "format_version = 1\n";
  struct Case {
    const char* what;
    std::string file;
    std::string want;  // the selection read, as the writer would put it
  } cases[] = {
      {"version before the id", "[[package]]\nversion = \"1.0\"\nid = \"a\"\n",
       head + "\n[[package]]\nid = \"a\"\nversion = \"\"\n"},
      {"unquoted id sets nothing", "[[package]]\nid = \"a\"\n[[package]]\nid = b\nversion = \"2\"\n",
       head + "\n[[package]]\nid = \"a\"\nversion = \"\"\n"},
      {"headers with blanks or capitals, keys at the top",
       "id = \"top\"\n[[ package ]]\nid = \"x\"\n[[Package]]\nid = \"y\"\n", head},
      {"an unknown header keeps the section before it",
       "[[package]]\nid = \"a\"\n[[unknown]]\nversion = \"3\"\n",
       head + "\n[[package]]\nid = \"a\"\nversion = \"3\"\n"},
      {"a bad escape drops the whole value", "[[package]]\nid = \"a\"\nversion = \"1\\q\"\n",
       head + "\n[[package]]\nid = \"a\"\nversion = \"\"\n"},
      {"enabled that is no boolean, values before the ids",
       "[feature.values]\nv = \"1\"\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = yes\n",
       head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = false\n"},
      {"values belong to the feature before them",
       "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true # on\n[feature.values]\nv = \"1\"\nw = 2\n",
       head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = "
              "true\n\n[feature.values]\nv = \"1\"\n"},
      {"a resource needs all three ids before its path",
       "[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\npath = \"/early\"\nid = \"r\"\n"
       "[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\nid = \"s\"\npath = \"/late\"\n",
       head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = "
              "false\n\n[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\nid = \"s\"\npath = \"/late\"\n"},
      {"a resource of a package that is not installed, without its feature",
       "[[resource]]\npackage_id = \"p\"\nid = \"r\"\npath = \"/x\"\n",
       head + "\n[[package]]\nid = \"p\"\nversion = \"\"\n"},
      {"a second shared resource header forgets the pending id",
       "[[shared_resource]]\nid = \"k\"\n[[shared_resource]]\npath = \"/lost\"\nid = \"m\"\npath = \"/m\"\n",
       head + "\n[[shared_resource]]\nid = \"m\"\npath = \"/m\"\n"},
      {"CRLF line ends and a line without equals sign",
       "[[package]]\r\nid = \"a\"\r\nnonsense\r\nversion = \"1\"\r\n",
       head + "\n[[package]]\nid = \"a\"\nversion = \"1\"\n"},
  };
  // Notable cases: a feature with a non-boolean enabled is still created, as off, along with its
  // package; values before any feature are dropped; a trailing comment after a boolean is
  // accepted; and a resource path counts only after package_id, feature_id and id.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModRuntime rt;
    EXPECT_EQ(read_back_text(c.file, &rt), c.want);
  }
}

// A saved resource with no feature id goes to the first feature declaring that resource id, here
// second rather than third, while an id that no feature declares is dropped.
TEST_F(ModState, AResourceWithoutItsFeatureGoesToTheFirstFeatureDeclaringIt) {
  install("demo.pack", "1.0.0",
          manifest("demo.pack", "1.0.0",
                   feature("first") + feature("second") + feature("third") +
                       "[[resource]]\nfeature = \"second\"\nid = \"music\"\nlabel = \"Music\"\n"
                       "[[resource]]\nfeature = \"third\"\nid = \"music\"\nlabel = \"Music\"\n"));
  write_bytes(mods_ / "state.toml",
              "[[resource]]\npackage_id = \"demo.pack\"\nid = \"music\"\npath = \"/m\"\n"
              "[[resource]]\npackage_id = \"demo.pack\"\nid = \"nothing\"\npath = \"/dropped\"\n");
  ASSERT_EQ(init(), "");
  const ModPackageState& p = rt_.package_states.at("demo.pack");
  EXPECT_EQ(p.features.at("second").resource_paths.at("music"), "/m");
  EXPECT_TRUE(p.features.at("third").resource_paths.empty());
  for (const auto& [id, f] : p.features) EXPECT_EQ(f.resource_paths.count("nothing"), 0u) << id;
}

// Three ways a write can fail: the temporary name is a directory, so it cannot be opened; the
// temporary name links to /dev/full, so writes fail and the link is removed; or the state path is
// a directory, so the final publish fails with the system's message.
TEST_F(ModState, FailedWritesLeaveTheOldFile) {
  const fs::path state = mods_ / "state.toml", temp = mods_ / "state.toml.tmp";
  rt_.package_states["new"].version = "1";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string want_err;
    bool temp_left;
  } cases[] = {
      {"temporary name taken by a folder", [&] { fs::create_directories(temp); },
       "cannot write mod state", true},
      {"the disk is full", [&] { fs::create_symlink("/dev/full", temp); }, "cannot finish writing mod state", false},
      {"the state file is a folder",
       [&] {
         fs::remove(state);
         write_bytes(state / "keep", "x");
       },
       "cannot publish mod state: Is a directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh folder holding a known old file so it can be checked
    // afterwards.
    fs::remove_all(mods_);
    write_bytes(state, "old selection");
    c.arrange();
    std::string err;
    EXPECT_FALSE(mod_state_write(&rt_, &err));
    EXPECT_EQ(err, c.want_err);
    // In the folder case the state path is no longer a regular file, so only the other cases check
    // the old text.
    if (fs::is_regular_file(state)) {
      EXPECT_EQ(read_text(state.string()), "old selection");
    }
    // symlink_status checks the temporary path itself, so a left-behind link counts as present
    // without being followed.
    EXPECT_EQ(fs::exists(fs::symlink_status(temp)), c.temp_left);
  }

  // A temporary file left by a failed write is simply replaced.
  fs::remove_all(mods_);
  // A leftover temporary file much larger than the new text must be replaced whole, or its extra
  // bytes would reach the published file.
  write_bytes(temp, std::string(100000, 'x'));
  std::string err;
  ASSERT_TRUE(mod_state_write(&rt_, &err)) << err;
  EXPECT_EQ(read_text(state.string()), mod_state_text(&rt_));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(ModState, ReadingAnAbsentUnopenableOrUncheckableFile) {
  rt_.package_states["stale"];
  std::string err;
  // A missing state file is not an error and yields an empty selection, discarding the stale
  // entry.
  EXPECT_TRUE(mod_state_read(&rt_, &err));
  EXPECT_TRUE(rt_.package_states.empty());

  fs::create_directories(mods_);
  ASSERT_TRUE(make_unopenable_file(mods_ / "state.toml"));
  rt_.package_states["stale"];
  EXPECT_FALSE(mod_state_read(&rt_, &err));
  EXPECT_EQ(err, "cannot read mod state");
  // A failed read also clears the old selection rather than keeping it.
  EXPECT_TRUE(rt_.package_states.empty());
  fs::remove(mods_ / "state.toml");

  // A link loop cannot even be checked for.
  fs::create_symlink("state.toml", mods_ / "state.toml");
  // The check for the file throws instead of returning false, so the error escapes mod_state_read.
  EXPECT_THROW(mod_state_read(&rt_, &err), fs::filesystem_error);
}

}  // namespace

}  // namespace mod_state_test
