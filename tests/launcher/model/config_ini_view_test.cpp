// The launcher's view of config.ini: the keys it shows are read into the
// settings, and at exit only what the player changed is written back, one
// line at a time, keeping the player's comments, unknown keys and order.
#include "launcher/model/config_ini_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "tests/support/scratch_folder.h"

namespace config_ini_view_test {

namespace {

// Every test gets a scratch folder holding config.ini and a snes config that points at it, with
// the seven gates below opened so that the keys behind them are read and written.
class ConfigIniView : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    file_ = path("config.ini");
    // The view works for snes; OtherConsolesLeaveTheFileAlone shows that under psx the same file
    // is neither read nor written.
    hux_config_apply_platform("snes", &config_);
    // config_ini_path borrows file_'s buffer, so file_ must keep its value while config_ is used.
    config_.config_ini_path = file_.c_str();
    // The msu1 gate is not among these, which is what the gated-key cases in both table tests rely
    // on.
    config_.shader_offered = 1;
    config_.aspect_offered = 1;
    config_.vsync_offered = 1;
    config_.renderer_offered = 1;
    config_.rewind_offered = 1;
    config_.frame_blend_offered = 1;
    config_.run_ahead_offered = 1;
  }
  // The text goes to disk first and is then read into zeroed settings, so a key the text does not
  // set, or sets to a value that is rejected, leaves its field at 0.
  LauncherSettings load(const std::string& text) {
    write_text(file_, text);
    LauncherSettings s{};
    hux_settings_load_config_ini(&s, &config_);
    return s;
  }

  std::string file_;
  LauncherConfig config_{};
};

// One key per case, each read from a fresh file; a want of 0 means the value was refused and the
// field kept its zero.
TEST_F(ConfigIniView, ReadsEachKindAndIgnoresWhatItCannotTake) {
  // The 3000 spaces push the Volume line past what one read can hold; the line after it must still
  // be read.
  const std::string long_line = "[Sound]\nVolume = 5" + std::string(3000, ' ') + "\nEnableAudio = 1\n";
  struct Case {
    const char* what;
    const char* text;
    // field picks out the one setting a case checks, so every row can share a single comparison.
    std::function<int32_t(const LauncherSettings&)> field;
    int32_t want;
  } cases[] = {
      {"adaptive sync", "[Graphics]\nVSync = adaptive\n", [](auto& s) { return s.vsync_mode; }, 3},
      {"sync off", "[Graphics]\nVSync = false\n", [](auto& s) { return s.vsync_mode; }, 2},
      {"sync on", "[Graphics]\nVSync = 1\n", [](auto& s) { return s.vsync_mode; }, 1},
      {"scale out of range", "[Graphics]\nWindowScale = 9\n", [](auto& s) { return s.window_scale; }, 0},
      {"number followed by a comment", "[Graphics]\nWindowScale = 3 # big\n", [](auto& s) { return s.window_scale; },
       3},
      {"unit after the number", "[Graphics]\nWindowScale = 3x\n", [](auto& s) { return s.window_scale; }, 0},
      {"section in lower case", "[graphics]\nfullscreen = 2\n", [](auto& s) { return s.fullscreen; }, 2},
      {"aspect by name", "[Graphics]\nDisplayAspect = SquarePixels\n", [](auto& s) { return s.display_aspect; }, 1},
      {"aspect by ratio", "[Graphics]\nDisplayAspect = 1:1\n", [](auto& s) { return s.display_aspect; }, 2},
      {"output method", "[Graphics]\nOutputMethod = sdl-software\n", [](auto& s) { return s.output_method; }, 1},
      {"unknown output method", "[Graphics]\nOutputMethod = Vulkan\n", [](auto& s) { return s.output_method; }, 0},
      {"boolean word", "[General]\nSkipLauncher = TRUE\n", [](auto& s) { return s.skip_launcher; }, 1},
      {"boolean number", "[Graphics]\nLinearFiltering = 1\n", [](auto& s) { return s.linear_filtering; }, 1},
      {"boolean out of range", "[Graphics]\nLinearFiltering = 2\n", [](auto& s) { return s.linear_filtering; }, 0},
      {"audio rate range", "[Sound]\nAudioFreq = 4000\n", [](auto& s) { return s.audio_freq; }, 0},
      {"audio rate", "[Sound]\nAudioFreq = 48000\n", [](auto& s) { return s.audio_freq; }, 48000},
      {"rewind interval", "[Rewind]\nInterval = 12\n", [](auto& s) { return s.rewind_interval; }, 12},
      {"seat 2 source", "[Controller]\nSourceP2 = 2\n", [](auto& s) { return s.seat_source[1]; }, 2},
      {"seat 2 deadzone", "[GamepadMap]\nDeadzoneP2 = 35\n", [](auto& s) { return s.deadzone[1]; }, 35},
      {"a later line wins", "[Sound]\nVolume = 10\nVolume = 20\n", [](auto& s) { return s.volume; }, 20},
      {"key of another section", "[Sound]\nFullscreen = 2\n", [](auto& s) { return s.fullscreen; }, 0},
      {"gated key while its gate is closed", "[Sound]\nMsu1Enabled = 1\n", [](auto& s) { return s.msu1_enabled; }, 0},
      {"a line too long for one piece is dropped whole", long_line.c_str(),
       [](auto& s) { return s.volume * 10 + s.enable_audio; }, 1},
  };
  // SCOPED_TRACE names the failing case, since all cases run in one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For the long line the expected 1 is Volume 0 times 10 plus EnableAudio 1: the long line is
    // dropped, the next line is kept.
    EXPECT_EQ(c.field(load(c.text)), c.want);
  }
}

// A ';' inside a value is kept when reading. The 64-character renderer name is refused whole
// rather than cut. The 32-digit GUID fits its field.
TEST_F(ConfigIniView, StringsAreReadWholeAndMustFitTheirField) {
  LauncherSettings s = load("[Graphics]\nShader = shaders/crt;v2.glslp\nRenderer = " + std::string(64, 'r') +
                            "\n[Controller]\nGuidP1 = 030000005e0400008e02000014010000\n");
  EXPECT_STREQ(s.shader_path, "shaders/crt;v2.glslp");
  EXPECT_STREQ(s.renderer_name, "") << "64 characters do not fit the 64-byte field";
  EXPECT_STREQ(s.pad_guid[0], "030000005e0400008e02000014010000");
}

// Only changed keys are rewritten, each in place on its own line. Comments, unknown keys, blank
// lines and order are kept. Keys that were not in the file are appended in new sections.
TEST_F(ConfigIniView, RoundTripChangesOnlyTheChangedKeys) {
  const std::string before =
      "# My settings\n"
      "[Graphics]\n"
      "WindowScale = 3   # the player's note\n"
      "Fullscreen = 0\n"
      "Tweak = kept ; unknown to everyone\n"
      "VSync = false\n"
      "DisplayAspect = SquarePixels\n"
      "\n"
      "[Sound]\n"
      "Volume = 80\n"
      "AudioFreq = 44100\n"
      "\n"
      "[Controller]\n"
      "SourceP1 = 1\n";
  // These asserts pin the read values that the later writes are compared against.
  LauncherSettings initial = load(before);
  ASSERT_EQ(initial.window_scale, 3);
  ASSERT_EQ(initial.vsync_mode, 2);
  ASSERT_EQ(initial.display_aspect, 1);

  // Nothing changed: the file is not even rewritten.
  hux_settings_write_config_ini(&initial, &initial, &config_);
  // Passing the same settings as now and as initial counts as no change, so the bytes stay exactly
  // as written.
  EXPECT_EQ(read_text(file_), before);

  // Five changes: three keys already in the file, RunAhead, which is absent, and a window scale
  // the writer refuses.
  LauncherSettings now = initial;
  now.volume = 55;
  now.vsync_mode = 3;
  now.seat_source[0] = 2;
  now.run_ahead = 2;
  now.window_scale = 9;  // out of range: never written
  // Changing seat 1's source also writes EnableGamepad1 under [GamepadMap]. RunAhead and that key
  // land in sections appended after a blank line.
  hux_settings_write_config_ini(&now, &initial, &config_);
  // WindowScale keeps "3" and the player's trailing note, because 9 is out of range. Tweak and its
  // ';' remark pass through untouched.
  EXPECT_EQ(read_text(file_),
            "# My settings\n"
            "[Graphics]\n"
            "WindowScale = 3   # the player's note\n"
            "Fullscreen = 0\n"
            "Tweak = kept ; unknown to everyone\n"
            "VSync = adaptive\n"
            "DisplayAspect = SquarePixels\n"
            "\n"
            "[Sound]\n"
            "Volume = 55\n"
            "AudioFreq = 44100\n"
            "\n"
            "[Controller]\n"
            "SourceP1 = 2\n"
            "\n"
            "[General]\n"
            "RunAhead = 2\n"
            "\n"
            "[GamepadMap]\n"
            "EnableGamepad1 = true\n");

  // The host reads what was written.
  LauncherSettings again = load(read_text(file_));
  // Reading the file back gives the written values: "adaptive" reads as 3, the same code that was
  // set.
  EXPECT_EQ(again.volume, 55);
  EXPECT_EQ(again.vsync_mode, 3);
  EXPECT_EQ(again.seat_source[0], 2);
}

// Each case starts from an empty file, so the output is just the appended section or sections. The
// expected text shows the writer's spelling, which can differ from what the reader also accepts.
TEST_F(ConfigIniView, WritesEachKindInItsSpelling) {
  struct Case {
    const char* what;
    std::function<void(LauncherSettings&)> change;
    const char* want;
  } cases[] = {
      {"sync off", [](auto& s) { s.vsync_mode = 2; }, "[Graphics]\nVSync = 0\n"},
      {"sync on", [](auto& s) { s.vsync_mode = 1; }, "[Graphics]\nVSync = 1\n"},
      {"aspect", [](auto& s) { s.display_aspect = 1; }, "[Graphics]\nDisplayAspect = 8:7\n"},
      {"output method", [](auto& s) { s.output_method = 1; }, "[Graphics]\nOutputMethod = SDL-Software\n"},
      {"boolean", [](auto& s) { s.skip_launcher = 1; }, "[General]\nSkipLauncher = 1\n"},
      // A keyboard player still takes a pad plugged in; only "none" refuses pads.
      {"seat 2 leaves the gamepad for the keyboard", [](auto& s) { s.seat_source[1] = 1; },
       "[Controller]\nSourceP2 = 1\n\n[GamepadMap]\nEnableGamepad2 = true\n"},
      {"seat 2 plays on nothing", [](auto& s) { s.seat_source[1] = 0; },
       "[Controller]\nSourceP2 = 0\n\n[GamepadMap]\nEnableGamepad2 = false\n"},
      {"gated row closed", [](auto& s) { s.msu1_enabled = 1; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is emptied each time so that one case's output never feeds the next.
    write_text(file_, "");
    LauncherSettings initial{};
    // These starting values differ from every case's change, so each change counts as a change.
    // For example, vsync_mode 2 is written as "0" even though the reader maps "false" to 2.
    initial.vsync_mode = 3;
    initial.seat_source[1] = 2;
    LauncherSettings now = initial;
    c.change(now);
    hux_settings_write_config_ini(&now, &initial, &config_);
    EXPECT_EQ(read_text(file_), c.want);
  }
}

// A shader path with a comment character or a control character is refused. The file stays as it
// was, the reason goes to stderr, and the model check puts the same sentence in the status line.
TEST_F(ConfigIniView, AStringConfigIniCannotHoldIsNotWrittenAndThePlayerIsTold) {
  struct Case {
    const char* path;
    const char* sentence;  // null: stored
  } cases[] = {
      {"shaders/crt;v2.glslp", kConfigIniCommentCharText},
      {"shaders/#1.glslp", kConfigIniCommentCharText},
      {"shaders/a.glslp\n[General]\nSkipLauncher = 1", kConfigIniControlCharText},
      {"shaders/a.glslp\r", kConfigIniControlCharText},
      {"shaders/crt v2.glslp", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The file is rewritten before each case so that an accepted case's output never carries over.
    const std::string before = "[Graphics]\nShader = old.glslp\n";
    LauncherSettings initial = load(before);
    LauncherSettings now = initial;
    // The case's path is copied into the fixed-size shader field the writer reads.
    std::snprintf(now.shader_path, sizeof now.shader_path, "%s", c.path);
    // stderr is captured so that the logged sentence can be searched for.
    testing::internal::CaptureStderr();
    hux_settings_write_config_ini(&now, &initial, &config_);
    const std::string log = testing::internal::GetCapturedStderr();
    // A refused path leaves the file byte for byte as before. An accepted one, here with a space,
    // becomes the single Shader line.
    if (c.sentence) {
      EXPECT_EQ(read_text(file_), before);
      EXPECT_NE(log.find(c.sentence), std::string::npos) << log;
    } else {
      EXPECT_EQ(read_text(file_), std::string("[Graphics]\nShader = ") + c.path + "\n");
    }

    LauncherModel* model = new LauncherModel{};
    // The model check returns whether the string is storable and leaves the sentence, or an empty
    // line, in status_line.
    EXPECT_EQ(hux_model_check_config_ini_string(model, c.path), c.sentence == nullptr);
    EXPECT_STREQ(model->status_line, c.sentence ? c.sentence : "");
    delete model;
  }
}

// Whether the file can be replaced as the setter does it, with the reason
// the settings page shows when not (also through a link to the file).
TEST_F(ConfigIniView, WritableSaysWhyAFileCannotBeReplaced) {
  // Four kinds of target: a plain file, a file with mode 0444, a link to that file, and a
  // directory.
  write_text(path("plain.ini"), "");
  write_text(path("locked.ini"), "");
  ASSERT_EQ(chmod(path("locked.ini").c_str(), 0444), 0);
  ASSERT_EQ(symlink(path("locked.ini").c_str(), path("link.ini").c_str()), 0);
  std::filesystem::create_directories(path("folder.ini"));
  const struct {
    std::string file;
    const char* why;  // null: writable
  } cases[] = {
      {path("plain.ini"), nullptr},
      {path("missing.ini"), nullptr},  // made on the first write
      {path("locked.ini"), "the file is read-only"},
      {path("link.ini"), "the file is read-only"},
      {path("folder.ini"), "it is not a regular file"},
      {"", "no file is named"},
  };
  for (const auto& c : cases) {
    // why starts as "stale", so the empty-string check proves the call clears it for writable
    // files.
    char why[160] = "stale";
    EXPECT_EQ(hux_config_ini_writable(c.file.c_str(), why, sizeof why), c.why == nullptr) << c.file;
    EXPECT_STREQ(why, c.why ? c.why : "") << c.file;
  }
  // With no path and no buffer the call reports not writable.
  EXPECT_FALSE(hux_config_ini_writable(nullptr, nullptr, 0));
}

// The file is read and written only for snes: under psx the Volume of 80 is not read and the
// change to 10 writes nothing.
TEST_F(ConfigIniView, OtherConsolesLeaveTheFileAlone) {
  LauncherConfig other{};
  hux_config_apply_platform("psx", &other);
  other.config_ini_path = file_.c_str();
  const std::string before = "[Sound]\nVolume = 80\n";
  write_text(file_, before);
  LauncherSettings s{};
  hux_settings_load_config_ini(&s, &other);
  EXPECT_EQ(s.volume, 0);
  LauncherSettings now = s;
  now.volume = 10;
  hux_settings_write_config_ini(&now, &s, &other);
  EXPECT_EQ(read_text(file_), before);
}

}  // namespace

}  // namespace config_ini_view_test
