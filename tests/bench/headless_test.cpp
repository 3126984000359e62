// fablewick-headless: its command line (other tools call it with exactly
// these options) and the program end to end when this build has it.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/headless_run.h"
#include "tests/support/rom_builder.h"

namespace headless_test {

namespace {

// One refusal case: the arguments after the program name, and the start of the message the parser
// is expected to write when it refuses them.
struct ParseCase {
  std::vector<const char*> args;  // after the program name
  const char* error;              // null: accepted; else the start of the message
};

// Wraps headless_parse_options the way main would call it: a program name goes first and the error
// text arrives in a fixed buffer. The result is the parser's own true or false.
bool parse(const std::vector<const char*>& args, HeadlessOptions* out, std::string* error) {
  std::vector<const char*> argv{"fablewick-headless"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The buffer is zeroed, so a parser that writes no message leaves error as "". At 256 bytes it
  // holds the longest expected prefix in RefusesWhatItCannotRun.
  char buffer[256] = {};
  const bool ok = headless_parse_options(int(argv.size()), argv.data(), out, buffer, sizeof buffer);
  *error = buffer;
  return ok;
}

TEST(HeadlessOptions, AcceptsTheWholeCommandLineInAnyOrder) {
  HeadlessOptions o;
  std::string error;
  // The ROM sits among the options, and --pad1 appears three times. pad1[2] must be FFF@5, the
  // third one given, even though its frame comes first. So entries keep command-line order and are
  // not sorted by frame.
  ASSERT_TRUE(parse({"--pad1", "0x80@10", "--frames", "600", "game.sfc", "--frame-png", "f.png", "--wram", "w.bin",
                     "--audio", "a.raw", "--pad1", "0@20", "--pad1", "FFF@5", "--runahead", "3"},
                    &o, &error))
      << error;
  EXPECT_EQ(o.runahead, 3);
  EXPECT_STREQ(o.rom, "game.sfc");
  EXPECT_EQ(o.frames, 600u);
  EXPECT_STREQ(o.frame_png, "f.png");
  EXPECT_STREQ(o.wram, "w.bin");
  EXPECT_STREQ(o.audio, "a.raw");
  ASSERT_EQ(o.pad1.size(), 3u);
  EXPECT_EQ(o.pad1[0].buttons, 0x80);
  EXPECT_EQ(o.pad1[0].frame, 10u);
  EXPECT_EQ(o.pad1[2].buttons, 0xFFF);
  EXPECT_EQ(o.pad1[2].frame, 5u);
}

TEST(HeadlessOptions, AScriptMakesTheFrameCountACap) {
  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(parse({"game.sfc", "--script", "run.txt"}, &o, &error)) << error;
  EXPECT_STREQ(o.script, "run.txt");
  // With --script and no --frames the options are still accepted, and frames stays 0.
  EXPECT_EQ(o.frames, 0u) << "no cap: the script's end ends the run";
}

TEST(HeadlessOptions, RefusesWhatItCannotRun) {
  // Each row must be refused with a message that starts with the given text. 0xFFF is accepted as
  // buttons (see above), but 0x1000 is not. A lone "-" counts as a second ROM, not as an option.
  // An empty file name counts as a missing one.
  const ParseCase cases[] = {
      {{"--frames", "10"}, "no ROM given"},
      {{"rom.sfc"}, "--frames is required"},
      {{"rom.sfc", "--frames", "0"}, "--frames takes"},
      {{"rom.sfc", "--frames", "100000001"}, "--frames takes"},
      {{"rom.sfc", "--frames", "-5"}, "--frames takes"},
      {{"rom.sfc", "--frames", "12x"}, "--frames takes"},
      {{"rom.sfc", "--frames"}, "missing frame count"},
      {{"rom.sfc", "--frames", "1", "--frames", "2"}, "option given twice"},
      {{"rom.sfc", "--frames", "1", "--wram", "a", "--wram", "b"}, "option given twice"},
      {{"rom.sfc", "--frames", "1", "--audio"}, "missing file name"},
      {{"rom.sfc", "--frames", "1", "--frame-png", ""}, "missing file name"},
      {{"rom.sfc", "--frames", "1", "--pad1", "80"}, "--pad1 takes HEX@FRAME"},
      {{"rom.sfc", "--frames", "1", "--pad1", "1000@0"}, "--pad1 buttons"},
      {{"rom.sfc", "--frames", "1", "--pad1", "g@0"}, "--pad1 buttons"},
      {{"rom.sfc", "--frames", "1", "--pad1", "@0"}, "--pad1 buttons"},
      {{"rom.sfc", "--frames", "1", "--pad1", "80@"}, "--pad1 frame"},
      {{"rom.sfc", "--frames", "1", "--pad1", "80@-1"}, "--pad1 frame"},
      {{"rom.sfc", "--frames", "1", "--pad1"}, "missing HEX@FRAME"},
      {{"rom.sfc", "other.sfc", "--frames", "1"}, "more than one ROM"},
      {{"rom.sfc", "--frames", "1", "--fast"}, "unknown option"},
      {{"rom.sfc", "--frames", "1", "-"}, "more than one ROM"},
      {{"rom.sfc", "--frames", "1", "--runahead", "5"}, "--runahead takes a frame count from 0 to 4"},
      {{"rom.sfc", "--frames", "1", "--runahead", "-1"}, "--runahead takes"},
      {{"rom.sfc", "--frames", "1", "--runahead", "two"}, "--runahead takes"},
      {{"rom.sfc", "--frames", "1", "--runahead"}, "missing frame count"},
      {{"rom.sfc", "--frames", "1", "--runahead", "1", "--runahead", "2"}, "option given twice"},
      {{"rom.sfc", "--script"}, "missing file name"},
      {{"rom.sfc", "--script", "a.txt", "--script", "b.txt"}, "option given twice"},
  };
  for (const ParseCase& c : cases) {
    HeadlessOptions o;
    std::string error;
    std::string line;
    // Joins the arguments with spaces, only to label a failing case in the test output.
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_FALSE(parse(c.args, &o, &error)) << line;
    // rfind(prefix, 0) can only match at position 0, so a result of 0 means the message starts
    // with the expected text. Any other result, npos included, fails.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << line << "-> " << error;
  }
}

// ---- the program ------------------------------------------------------------

const std::string kRunner = FW_BINARY_DIR "/bench/fablewick-headless";
// FW_ROM_DIR comes from the build and is joined to the file name by literal concatenation.
const std::string kDemo = FW_ROM_DIR "/demo.sfc";

// exit_code stays -1 when popen fails or when the runner does not end through a normal exit.
struct RunnerResult {
  int exit_code;
  std::string out;  // standard output
};

// args are pasted into a shell command unquoted, so each path passed here must be free of blanks.
// The mkdtemp folders are. Standard error is discarded, and only standard output is collected.
RunnerResult run_runner(const std::string& args) {
  const std::string command = kRunner + " " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  RunnerResult r{-1, ""};
  if (!p) return r;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  const int status = pclose(p);
  // pclose returns a wait status, not an exit code. A runner killed by a signal maps to -1, so it
  // can never pass as a real exit code.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Each test gets its own fresh folder under /tmp. The whole class is skipped when the runner
// binary is absent or not executable.
class HeadlessProgram : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp stops before dir_ is set, so TearDown then has nothing to remove.
    if (access(kRunner.c_str(), X_OK) != 0) GTEST_SKIP() << "this build has no headless runner (FW_BENCH off)";
    // mkdtemp rewrites the XXXXXX in place, which needs a writable array rather than a string
    // literal.
    char tmpl[] = "/tmp/fw_headless_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // dir_ is empty after a skip, and remove_all is then never given "".
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Output files go in this test's own folder, for example dir_ + "/f.png".
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(HeadlessProgram, WritesTheOutputsAndEndsWithTheTimingLine) {
  const RunnerResult r = run_runner(kDemo + " --frames 30 --frame-png " + path("f.png") + " --wram " + path("w.bin") +
                           " --audio " + path("a.raw") + " --pad1 80@10");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Starting the search at size()-2 skips the trailing newline, so this finds the newline before
  // the last line. For "x\nframes 30 ...\n" it finds index 1, and line becomes "frames 30 ...\n".
  const size_t last = r.out.find_last_of('\n', r.out.size() - 2);
  const std::string line = r.out.substr(last == std::string::npos ? 0 : last + 1);
  unsigned frames = 0;
  double seconds = -1, fps = -1;
  // sscanf returns 3 only when the count, the seconds and the fps all parsed. fps is read here but
  // not checked.
  ASSERT_EQ(std::sscanf(line.c_str(), "frames %u seconds %lf fps %lf", &frames, &seconds, &fps), 3) << line;
  EXPECT_EQ(frames, 30u);
  EXPECT_GE(seconds, 0.0);

  std::ifstream png(path("f.png"), std::ios::binary);
  char signature[8] = {};
  png.read(signature, sizeof signature);
  // The first eight bytes must be the standard PNG file signature.
  EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The work-RAM dump is 131072 bytes (128 KiB).
  EXPECT_EQ(std::filesystem::file_size(path("w.bin")), 131072u);
  const auto audio_bytes = std::filesystem::file_size(path("a.raw"));
  // One stereo frame of two 16-bit samples is 4 bytes, so a whole number of frames always divides
  // by 4.
  EXPECT_EQ(audio_bytes % 4, 0u);
  // 30 × 500 × 4 = 60000 bytes is the lower bound, set below the expected count to leave a margin.
  EXPECT_GT(audio_bytes, 30u * 500 * 4);  // about 534 stereo frames of 4 bytes per guest frame
}

// Frames shown two ahead: the 40th is the plain run's 42nd, with the plain
// run's sound of 40 frames.
TEST_F(HeadlessProgram, RunAheadShowsTheFramesAhead) {
  // All three runs get the same pad input, pressed at frame 10 and released at frame 30, so their
  // outputs can be compared byte for byte.
  const std::string pads = " --pad1 80@10 --pad1 0@30";
  ASSERT_EQ(run_runner(kDemo + " --frames 40 --runahead 2 --frame-png " + path("a.png") + " --audio " + path("a.raw") +
                       pads).exit_code,
            0);
  // The plain run goes two frames further, to give the picture the run-ahead run should have shown
  // at its 40th frame.
  ASSERT_EQ(run_runner(kDemo + " --frames 42 --frame-png " + path("p.png") + pads).exit_code, 0);
  ASSERT_EQ(run_runner(kDemo + " --frames 40 --audio " + path("p.raw") + pads).exit_code, 0);
  // Reads a whole file. A missing file yields "", which is why the check below rules out two empty
  // audio files comparing equal.
  const auto bytes = [&](const char* name) {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(bytes("a.png"), bytes("p.png"));
  EXPECT_EQ(bytes("a.raw"), bytes("p.raw"));
  EXPECT_FALSE(bytes("a.raw").empty());
}

// Exit code 2 means the command line was refused. Exit code 1 means the options parsed but the
// ROM, or an output path, could not be used.
TEST_F(HeadlessProgram, ExitCodesTellBadOptionsFromRefusedRoms) {
  EXPECT_EQ(run_runner("--frames 1").exit_code, 2);
  EXPECT_EQ(run_runner(kDemo + " --frames 1 --bogus").exit_code, 2);
  EXPECT_EQ(run_runner(path("missing.sfc") + " --frames 1").exit_code, 1);
  // The temporary stream is flushed and closed at the end of this statement, before the runner
  // reads the 1000 zero bytes.
  std::ofstream(path("tiny.sfc"), std::ios::binary) << std::string(1000, '\0');
  EXPECT_EQ(run_runner(path("tiny.sfc") + " --frames 1").exit_code, 1);
  // An output file in a folder that does not exist fails at run time with 1, not at parsing with
  // 2.
  EXPECT_EQ(run_runner(kDemo + " --frames 1 --wram " + path("no/such/folder/w.bin")).exit_code, 1);
}

// A ROM the game side refuses (or a file that is none), or one whose
// firmware is not there: the
// runner says so in one line on standard error, exits with 1 and writes none
// of the outputs it was asked for.
TEST_F(HeadlessProgram, ARefusedBoardOrAMissingFirmwareSaysSoInOneLineAndWritesNothing) {
  std::ifstream cx4(std::string(FW_ROM_DIR) + "/board_cx4.sfc", std::ios::binary);
  const std::string cx4_rom((std::istreambuf_iterator<char>(cx4)), std::istreambuf_iterator<char>());
  // A missing fixture would turn this case into an empty-file case, so its absence stops the test.
  ASSERT_FALSE(cx4_rom.empty());
  // The cart type 0x25 is the byte that the expected OBC1 line names.
  const std::vector<uint8_t> obc1 = RomBuilder(RomMapping::LoRom, 0x8000).vectors(0x8000, 0x8000, 0x8000).cart_type(0x25).build();
  struct Case {
    const char* name;
    std::string rom;
    std::string says;  // a part of the line
  };
  // Text: its title place is printable, which is no header.
  std::string text;
  while (text.size() < 0x10000) text += "Close the window to quit; the battery save is written on the way out.\n";
  // The Cx4 line includes dir_ because the runner is started from dir_, which is the working
  // folder it reports.
  const Case cases[] = {
      {"OBC1", std::string(obc1.begin(), obc1.end()), "needs the OBC1 chip (header byte $25), which this console does not have"},
      {"a text file of 64 KiB", text, "no SNES cartridge header found (this is not a LoROM or HiROM image)"},
      {"Cx4 without its data ROM", cx4_rom,
       "needs the Cx4 data ROM cx4.rom (3072 bytes), which was not found beside the ROM or in the working folder (" +
           dir_ + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // game.sfc is overwritten for each case, and the temporary stream is closed before the runner
    // starts.
    std::ofstream(path("game.sfc"), std::ios::binary) << c.rom;
    // Run from the ROM's folder, so the working folder holds nothing else either.
    const std::string command = "cd " + dir_ + " && " + kRunner + " game.sfc --frames 5 --frame-png out.png --wram " +
                                "out.bin --audio out.raw 2>&1 1>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) err.append(buffer, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Exactly one newline means the refusal is a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("Cannot play game.sfc: ", 0), 0u) << err;  // the game's own sentence
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // The runner was given relative output names in dir_, so checking there proves that none of
    // the three outputs was created.
    for (const char* out : {"out.png", "out.bin", "out.raw"}) EXPECT_FALSE(std::filesystem::exists(path(out))) << out;
  }
}

// One script run: the script text (null for no file), the --frames value (null to leave it out),
// the expected exit code, and the frame count the timing line should report.
struct ScriptRun {
  const char* script;  // null: no script file
  const char* frames;  // --frames, or null
  int exit_code;
  unsigned frames_run;
};

TEST_F(HeadlessProgram, AScriptEndsTheRunWithItsExitCode) {
  // The last case has no file, so the runner fails with 1 and prints no frame count. The script
  // with no quit stops at the --frames cap of 30.
  const ScriptRun cases[] = {
      {"press right 5\nquit\n", nullptr, 0, 6},
      {"until 0100 == 05 100\nquit\n", nullptr, 3, 100},  // the player never stands at x = 5
      {"press a\n", "30", 0, 30},  // no quit: --frames ends it
      {nullptr, "30", 1, 0},
  };
  for (const ScriptRun& c : cases) {
    const std::string file = path("s.txt");
    // Earlier cases leave s.txt behind. Removing it is what makes the null-script case really run
    // without a file.
    std::remove(file.c_str());
    if (c.script) std::ofstream(file) << c.script;
    const RunnerResult r =
        run_runner(kDemo + " --script " + file + (c.frames ? std::string(" --frames ") + c.frames : ""));
    EXPECT_EQ(r.exit_code, c.exit_code) << (c.script ? c.script : "(missing)") << r.out;
    // A failed run prints no timing line, so there is nothing to parse.
    if (c.exit_code == 1) continue;
    // ~0u can never equal an expected count, so a failed parse cannot pass by chance.
    unsigned frames = ~0u;
    // sscanf matches from the start, so standard output must begin with the timing line.
    EXPECT_EQ(std::sscanf(r.out.c_str(), "frames %u", &frames), 1) << r.out;
    EXPECT_EQ(frames, c.frames_run) << c.script;
  }
}

// A script with lines it cannot read is no run to trust: every such line is
// named, then the run fails with exit code 2 before a frame runs.
TEST_F(HeadlessProgram, AScriptWithABadLineFailsBeforeItRuns) {
  std::ofstream(path("s.txt")) << "press right 5\npres a\nturbo maybe\npress a+jump\nwait 10\nquit\n";
  // system with redirects keeps standard output and standard error in separate files, so the error
  // text is checked on its own.
  const std::string command = kRunner + " " + kDemo + " --script " + path("s.txt") + " --wram " + path("w.bin") +
                              " >" + path("out.txt") + " 2>" + path("err.txt");
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream err_file(path("err.txt"));
  const std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
  for (const char* line : {"script: unknown command 'pres'", "script: expected 'turbo on' or 'turbo off': turbo maybe",
                           "script: unknown button 'jump'",
                           "fablewick-headless: 3 line(s) of " })
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  // No work-RAM dump shows that the run stopped before any frame ran.
  EXPECT_FALSE(std::filesystem::exists(path("w.bin"))) << "nothing ran";
}

// --help on standard output: every option and the pad word's bits.
TEST_F(HeadlessProgram, HelpListsEveryOption) {
  const RunnerResult r = run_runner("--help");
  EXPECT_EQ(r.exit_code, 0);
  for (const char* part : {"usage: fablewick-headless ROM --frames N", "--frames N", "--frame-png FILE", "--wram FILE",
                           "--audio FILE", "--script FILE", "--pad1 HEX@FRAME", "--runahead N", "--help, -h",
                           "0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right,", "8 A, 9 X, 10 L, 11 R"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  // -h must print exactly the same text as --help.
  EXPECT_EQ(run_runner("-h").out, r.out);
}

// --audio writes a WAV file unless the name ends in .raw; both hold the same
// samples.
TEST_F(HeadlessProgram, AudioIsAWavFileUnlessNamedRaw) {
  // Two separate 20-frame runs must yield the same samples, so the audio has to be the same from
  // run to run.
  ASSERT_EQ(run_runner(kDemo + " --frames 20 --audio " + path("a.wav")).exit_code, 0);
  ASSERT_EQ(run_runner(kDemo + " --frames 20 --audio " + path("a.raw")).exit_code, 0);
  const auto bytes = [&](const char* name) {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  const std::string wav = bytes("a.wav"), raw = bytes("a.raw");
  ASSERT_GT(raw.size(), 0u);
  // The standard WAV header is 44 bytes, followed by the raw bytes unchanged.
  ASSERT_EQ(wav.size(), 44 + raw.size());
  // Little-endian readers for the 32-bit and 16-bit header fields.
  const auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
           uint32_t(uint8_t(wav[at + 3])) << 24;
  };
  const auto u16 = [&](size_t at) { return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8; };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
  EXPECT_EQ(u32(4), 36 + raw.size());
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u16(20), 1u) << "PCM";
  EXPECT_EQ(u16(22), 2u) << "stereo";
  EXPECT_EQ(u32(24), 32040u);
  // The byte rate is the sample rate times the block size: 32040 × 4 = 128160.
  EXPECT_EQ(u32(28), 32040u * 4);
  // The block size is 2 channels × 2 bytes = 4. It matches the 16 bits per sample checked next.
  EXPECT_EQ(u16(32), 4u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), raw.size());
  EXPECT_EQ(wav.substr(44), raw);
}

// The runner says what the game says of a file it cannot play, and plays a
// ROM without a header as the game does.
TEST_F(HeadlessProgram, RomsAreTakenOrRefusedAsTheGameTakesThem) {
  // A folder whose name looks like a ROM must be refused as a folder.
  std::filesystem::create_directory(path("folder.sfc"));
  // The file begins with the standard zip local-header signature, followed by filler.
  std::ofstream(path("game.zip"), std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(40000, 'z');
  struct Case {
    std::string rom;
    std::string line;
  } cases[] = {
      {path("folder.sfc"), "Cannot play " + path("folder.sfc") + ": it is a folder, not a file.\n"},
      {path("game.zip"), "Cannot play " + path("game.zip") + ": zipped ROMs are not supported: unpack it first.\n"},
      {path("missing.sfc"), "Cannot play " + path("missing.sfc") + ": there is no such file.\n"},
  };
  // Standard error must match each expected line exactly, trailing newline included.
  for (const Case& c : cases) {
    const std::string command = kRunner + " " + c.rom + " --frames 1 2>" + path("err.txt");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.rom;
    std::ifstream err_file(path("err.txt"));
    const std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, c.line);
  }

  // The headerless fixture: its program runs (the marker in work RAM) and
  // its green backdrop is on the picture.
  const std::string command = kRunner + " " + FW_ROM_DIR "/headerless.sfc --frames 5 --wram " + path("w.bin") +
                              " --frame-png " + path("f.png") + " >/dev/null 2>" + path("err.txt");
  // std::system returns 0 only when the runner exited with 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream err_file(path("err.txt"));
  const std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(err.find("[floor] no cartridge header found: playing the image as LoROM (reset vector $8000)\n"),
            std::string::npos)
      << err;
  std::ifstream wram(path("w.bin"), std::ios::binary);
  const std::string w((std::istreambuf_iterator<char>(wram)), std::istreambuf_iterator<char>());
  ASSERT_EQ(w.size(), 131072u);
  EXPECT_EQ(uint8_t(w[0x10]), 0x48);
  EXPECT_EQ(uint8_t(w[0x11]), 0x4E);
  int width = 0, height = 0, channels = 0;
  // Asking stbi_load for 3 components returns RGB rows whatever the PNG holds, so the offset below
  // can use 3 bytes per pixel.
  unsigned char* png = stbi_load(path("f.png").c_str(), &width, &height, &channels, 3);
  ASSERT_NE(png, nullptr);
  // The middle pixel's offset is (row × width + column) × 3. For a 256 × 224 image, say, that is
  // (112 × 256 + 128) × 3 = 86400.
  const unsigned char* middle = png + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 3;
  // Red and blue near 0 with green above 200 means the pixel is clearly green.
  EXPECT_LT(middle[0], 16);
  EXPECT_GT(middle[1], 200) << "the green backdrop";
  EXPECT_LT(middle[2], 16);
  // stbi_load allocates the pixels, and stbi_image_free releases them.
  stbi_image_free(png);
}

}  // namespace

}  // namespace headless_test
