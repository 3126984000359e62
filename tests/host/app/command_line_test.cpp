/*
 * Checks the command-line parser through its public calls. Each case feeds an argument vector to
 * cli_parse with standard error captured, then compares the return value, the error text, the ROM
 * path and the arguments left in the vector. Relative paths are expected joined to the working
 * folder, so the path tests hold a TempWorkDir and build their expectations with cwd_join. The
 * leftovers are what cli_reject_unknown later checks, and the usage text is captured once and
 * spliced into the expected errors.
 */
#include "host/app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/crash/report_check.h"

namespace command_line_test {

using report_check::TempWorkDir;

namespace {

// Gives the current folder, a slash, then rel. With rel empty the result ends in a slash, which
// FlagsAndPaths relies on when it finds the parent folder.
std::string cwd_join(const std::string& rel) {
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  return std::string(cwd) + "/" + rel;
}

// Returns what cli_print_usage writes to standard error for this program name, so expected errors
// can contain the exact usage text.
std::string usage_of(const char* program) {
  ::testing::internal::CaptureStderr();
  cli_print_usage(program, nullptr);
  return ::testing::internal::GetCapturedStderr();
}

struct Parsed {
  int result;
  CommandLineOptions o;
  std::vector<std::string> left;  // what stays for cli_reject_unknown
  std::string err;
};

// Builds a writable, null-terminated argv from the strings. cli_parse may compact it and lower
// argc, so after success argv[argc] must still be null and entries 1 to argc-1 are the leftovers;
// entry 0, the program name, is never collected.
Parsed parse(std::vector<const char*> args) {
  Parsed p;
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  int argc = int(args.size());
  ::testing::internal::CaptureStderr();
  p.result = cli_parse(&argc, argv.data(), &p.o);
  p.err = ::testing::internal::GetCapturedStderr();
  if (p.result) {
    EXPECT_EQ(argv[argc], nullptr);
    for (int i = 1; i < argc; ++i) p.left.push_back(argv[i]);
  }
  return p;
}

struct CliCase {
  std::vector<const char*> argv;
  int result;       // 0: the run ends with exit code 2
  std::string err;  // all of standard error; "USAGE" stands for the usage text
  std::string rom;  // "" for none; relative names are expected under the working folder
  std::vector<std::string> left;
};

TEST(CommandLine, ArgumentVectors) {
  TempWorkDir dir;
  const std::string usage = usage_of("game");
  const CliCase cases[] = {
      {{"game"}, 1, "", "", {}},
      {{"game", "rom.sfc"}, 1, "", "rom.sfc", {}},
      {{"game", "rom.sfc", "--rom", "other.sfc"}, 1, "note: --rom other.sfc overrides the positional ROM rom.sfc\n",
       "other.sfc", {}},
      {{"game", "same.sfc", "--rom", "same.sfc"}, 1, "", "same.sfc", {}},
      {{"game", "--rom", "a.sfc", "--rom", "/x/b.sfc"}, 1, "", "/x/b.sfc", {}},  // the later one wins
      {{"game", "a.sfc", "b.sfc"}, 1, "", "a.sfc", {"b.sfc"}},
      {{"game", "--bogus", "a.sfc"}, 1, "", "a.sfc", {"--bogus"}},
      {{"game", "", "-", "--HELP", "--coverage-capture"}, 1, "", "", {"", "-", "--HELP", "--coverage-capture"}},
      {{"game", "--rom", "--paused"}, 1, "", "--paused", {}},  // the next argument is the path, whatever it is
      {{"game", "--config"}, 0, "--config requires a path\n\nUSAGE", "", {}},
      {{"game", "a.sfc", "--resume-state"}, 0, "--resume-state requires a path\n\nUSAGE", "", {}},
      {{"game", "--coverage-capture=yes"}, 0, "--coverage-capture requires on or off\n", "", {}},
      {{"game", "--coverage-capture="}, 0, "--coverage-capture requires on or off\n", "", {}},
      {{"game", "--launcher", "--no-launcher"}, 0, "--launcher and --no-launcher are mutually exclusive\n\nUSAGE", "",
       {}},
      {{"game", "-h", "--launcher", "--no-launcher"}, 1, "", "", {}},  // help wins
  };
  for (const CliCase& c : cases) {
    std::string line;
    for (const char* a : c.argv) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    const Parsed p = parse(c.argv);
    EXPECT_EQ(p.result, c.result);
    std::string err = c.err;
    // Only the first "USAGE" is replaced, and its five characters give way to the whole captured
    // usage text.
    if (const size_t at = err.find("USAGE"); at != std::string::npos) err.replace(at, 5, usage);
    EXPECT_EQ(p.err, err);
    // On failure only the result and the error text are checked; the options are not compared.
    if (!c.result) continue;
    if (c.rom.empty()) {
      EXPECT_EQ(p.o.rom, nullptr);
    } else {
      // A leading slash marks an expected absolute path, compared as written; any other name is
      // expected under the working folder, so "rom.sfc" becomes the current folder plus
      // "/rom.sfc".
      EXPECT_STREQ(p.o.rom, c.rom[0] == '/' ? c.rom.c_str() : cwd_join(c.rom).c_str());
    }
    EXPECT_EQ(p.left, c.left);
  }
}

TEST(CommandLine, FlagsAndPaths) {
  TempWorkDir dir;
  Parsed p = parse({"game", "--paused", "--no-launcher", "--expose-coverage-mod", "--coverage-capture=on", "--script",
                    "in/s.txt", "--framedump", "out/", "--resume-state", "../r.sav", "--config", "/etc/./c.ini"});
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(p.o.paused, 1);
  EXPECT_EQ(p.o.no_launcher, 1);
  EXPECT_EQ(p.o.launcher, 0);
  EXPECT_EQ(p.o.expose_coverage_mod, 1);
  EXPECT_EQ(p.o.coverage_capture, 1);
  EXPECT_EQ(p.o.help, 0);
  EXPECT_EQ(p.o.script, p.o.script_abs);
  EXPECT_EQ(std::string(p.o.script), cwd_join("in/s.txt"));
  EXPECT_EQ(std::string(p.o.framedump_dir), cwd_join("out/"));
  std::string parent = cwd_join("");
  // rfind starts before the trailing slash, so "/tmp/w/" gives "/tmp"; "../r.sav" must then
  // resolve to "/tmp/r.sav", which shows ".." is folded away, as "/./" is in the config path
  // below.
  parent = parent.substr(0, parent.rfind('/', parent.size() - 2));
  EXPECT_EQ(std::string(p.o.resume_state), parent + "/r.sav");
  EXPECT_STREQ(p.o.config, "/etc/c.ini");
  EXPECT_EQ(p.o.rom, nullptr);

  p = parse({"game", "--coverage-capture=off"});
  EXPECT_EQ(p.o.coverage_capture, 0);
  p = parse({"game"});
  // Absent, the flag reads -1, which is distinct from an explicit off (0).
  EXPECT_EQ(p.o.coverage_capture, -1);

  // A path too long to make absolute is used as typed.
  const std::string longname(1100, 'r');
  p = parse({"game", longname.c_str()});
  EXPECT_EQ(std::string(p.o.rom), longname);
}

TEST(CommandLine, NullArgumentsAndEntries) {
  CommandLineOptions o;
  int argc = 1;
  char name[] = "game";
  char* argv[] = {name, nullptr};
  // A null argc, argv or options pointer each make cli_parse return 0.
  EXPECT_EQ(cli_parse(nullptr, argv, &o), 0);
  EXPECT_EQ(cli_parse(&argc, nullptr, &o), 0);
  EXPECT_EQ(cli_parse(&argc, argv, nullptr), 0);

  // Null entries inside the vector are skipped.
  char rom[] = "/r.sfc", bogus[] = "--x";
  char* holes[] = {name, nullptr, rom, nullptr, bogus, nullptr};
  // argc counts the five slots before the final null. The nulls at 1 and 3 are skipped, so
  // "/r.sfc" is taken as the ROM and only "--x" is left: argc drops to 2 and holes[2] becomes the
  // terminator.
  argc = 5;
  ASSERT_EQ(cli_parse(&argc, holes, &o), 1);
  EXPECT_STREQ(o.rom, "/r.sfc");
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(holes[1], "--x");
  EXPECT_EQ(holes[2], nullptr);
}

TEST(CommandLine, RejectUnknownReportsTheFirstOption) {
  const std::string usage = usage_of("game");
  char a0[] = "game", pos[] = "b.sfc", empty[] = "", dash[] = "-", bad[] = "--bogus", bad2[] = "-x";
  char* ok[] = {a0, pos, empty, dash, nullptr};
  // Positionals, an empty string and a lone "-" are not options, so this returns 1 and prints
  // nothing.
  EXPECT_EQ(cli_reject_unknown(4, ok, "game", nullptr), 1);

  char* wrong[] = {a0, pos, bad, bad2, nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cli_reject_unknown(4, wrong, "game", "See the manual.\n"), 0);
  // Only the first unknown option, --bogus, is named; -x is not. The usage text follows, then the
  // caller's trailing note.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unknown option: --bogus\n\n" + usage + "See the manual.\n");
}

TEST(CommandLine, UsageText) {
  const std::string text = usage_of(nullptr);
  EXPECT_EQ(text.rfind("usage: <game> [options] [<rom>]\n\n", 0), 0u) << text;
  EXPECT_EQ(usage_of("").rfind("usage: <game> ", 0), 0u);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // Two header lines (the usage line and a blank) plus 16 option lines.
  EXPECT_EQ(lines, 2 + 16);
  EXPECT_NE(text.find("\n  --coverage-capture=on|off override capture for this run.\n"), std::string::npos);
  const std::string last = "\n  --help, -h            this message.\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);

  // The same text on the stream asked for ("--help" prints to standard output).
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Writing to stdout gives the same text as the standard-error version and leaves standard error
  // empty.
  cli_write_usage(stdout, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

}  // namespace command_line_test
