/*
 * Parses the command line in one pass over argv. Flags set an int field through member pointers in
 * kFlagOptions, path options take the next argument through kPathOptions, "--coverage-capture="
 * takes on or off, and the first plain argument becomes the positional ROM. Everything else is
 * compacted back into argv. After the pass, cli_parse checks help and the launcher conflict, falls
 * back to the positional ROM, swaps each path for its absolute form, and passes the overrides to
 * tier2. cli_reject_unknown then reads the compacted argv, so it must run after cli_parse.
 */
#include "host/app/command_line.h"

#include <cstdio>
#include <cstring>

#include "base/host_log.h"
#include "host/app/working_folder.h"
#include "runtime/tier2_coverage.h"

namespace {

const char* const kUsageLines[] = {
    "  <rom>                 ROM to run. Optional: the launcher or a",
    "                        cached rom.cfg supplies one otherwise.",
    "  --rom <path>          the same thing under a flag, for callers",
    "                        that build a command line programmatically.",
    "  --no-launcher         boot straight into the game.",
    "  --launcher            force the launcher even with a ROM given.",
    "  --config <path>       use this config.ini instead of anchoring to",
    "                        the executable's directory.",
    "  --expose-coverage-mod show the optional Coverage Capture mod.",
    "  --coverage-capture=on|off override capture for this run.",
    "  --paused              start paused.",
    "  --script <path>       run an input script.",
    "  --framedump <dir>     write frames to this directory.",
    "  --resume-state <path> load this save state before the first frame;",
    "                        only the restart's own (saves/resume.sav) is then deleted.",
    "  --help, -h            this message.",
};

// Options that only set a flag.
struct FlagOption {
  const char* name;
  // Setting the field to 1 lets several names share one field, as "--help" and "-h" do.
  int32_t CommandLineOptions::*field;
};

constexpr FlagOption kFlagOptions[] = {
    {"--help", &CommandLineOptions::help},
    {"-h", &CommandLineOptions::help},
    {"--no-launcher", &CommandLineOptions::no_launcher},
    {"--launcher", &CommandLineOptions::launcher},
    {"--paused", &CommandLineOptions::paused},
    {"--expose-coverage-mod", &CommandLineOptions::expose_coverage_mod},
};

// Options that take the next argument as a path, and where it goes.
struct PathOption {
  const char* name;
  const char* CommandLineOptions::*field;
  // Receives the absolute form; the field is then repointed into this buffer, so the options
  // record must outlive every use of the path.
  char (CommandLineOptions::*buffer)[kCliPathSize];
};

constexpr PathOption kPathOptions[] = {
    {"--rom", &CommandLineOptions::rom, &CommandLineOptions::rom_abs},
    {"--config", &CommandLineOptions::config, &CommandLineOptions::config_abs},
    {"--script", &CommandLineOptions::script, &CommandLineOptions::script_abs},
    {"--framedump", &CommandLineOptions::framedump_dir, &CommandLineOptions::framedump_dir_abs},
    {"--resume-state", &CommandLineOptions::resume_state, &CommandLineOptions::resume_state_abs},
};

}  // namespace

void cli_write_usage(FILE* out, const char* program, const char* extra) {
  std::fprintf(out, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  for (const char* line : kUsageLines) std::fprintf(out, "%s\n", line);
  if (extra && *extra) std::fputs(extra, out);
}

void cli_print_usage(const char* program, const char* extra) { cli_write_usage(stderr, program, extra); }

int cli_parse(int* argc, char** argv, CommandLineOptions* o) {
  if (!argc || !argv || !o) return 0;
  // The memset clears every pointer and flag. coverage_capture is set afterwards to -1 because 0
  // already means "off".
  std::memset(o, 0, sizeof *o);
  o->coverage_capture = -1;
  const int n = *argc;
  if (n < 1) return 1;  // not even a program name: nothing to parse
  const char* positional = nullptr;
  int kept = 1;  // argv[0] stays in place

  for (int i = 1; i < n; ++i) {
    char* a = argv[i];
    if (!a) continue;
    const FlagOption* flag = nullptr;
    // strcmp needs an exact match, so "--launcher" never matches "--no-launcher". All names are
    // distinct, so at most one entry matches.
    for (const FlagOption& f : kFlagOptions)
      if (!std::strcmp(a, f.name)) flag = &f;
    if (flag) {
      o->*(flag->field) = 1;
      continue;
    }
    // 19 is the length of "--coverage-capture=". Any other value, such as "=yes", stops the parse
    // without printing the usage.
    if (!std::strncmp(a, "--coverage-capture=", 19)) {
      const char* v = a + 19;
      if (!std::strcmp(v, "on")) o->coverage_capture = 1;
      else if (!std::strcmp(v, "off")) o->coverage_capture = 0;
      else {
        host_say(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
      continue;
    }
    const PathOption* path_option = nullptr;
    for (const PathOption& p : kPathOptions)
      if (!std::strcmp(a, p.name)) path_option = &p;
    if (path_option) {
      // The next argument is taken even if it starts with "-". For example, "--rom --paused" sets
      // rom to "--paused", and paused stays 0.
      if (i + 1 >= n || !argv[i + 1]) {
        host_say(stderr, "%s requires a path\n\n", a);
        cli_print_usage(argv[0], nullptr);
        return 0;
      }
      o->*(path_option->field) = argv[++i];
      continue;
    }
    // An empty argument or a second plain argument falls through and is kept; cli_reject_unknown
    // then ignores both.
    if (a[0] != '-' && a[0] != '\0' && !positional) {
      positional = a;
      continue;
    }
    argv[kept++] = a;  // left for cli_reject_unknown
  }
  // kept never exceeds n, so this writes at most to argv[n], which the C runtime already holds as
  // null.
  argv[kept] = nullptr;
  *argc = kept;

  // Returns before the conflict check, before absolute paths and before the tier2 overrides, which
  // main does not need for "--help".
  if (o->help) return 1;
  if (o->launcher && o->no_launcher) {
    host_say(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    cli_print_usage(argv[0], nullptr);
    return 0;
  }
  if (o->rom && positional && std::strcmp(o->rom, positional) != 0)
    host_say(stderr, "note: --rom %s overrides the positional ROM %s\n", o->rom, positional);
  // "--rom" wins over the positional ROM; the note above is printed only when the two differ.
  if (!o->rom) o->rom = positional;

  for (const PathOption& p : kPathOptions) {
    const char*& path = o->*(p.field);
    char* abs = o->*(p.buffer);
    // If the path cannot be made absolute, the pointer keeps the argument as it was given.
    if (path && path_make_absolute(path, abs, kCliPathSize)) path = abs;
  }
  // config.ini is not read yet: the desktop main hands its setting over later.
  tier2_set_overrides(o->expose_coverage_mod != 0, -1, o->coverage_capture);
  return 1;
}

int cli_reject_unknown(int argc, char** argv, const char* program, const char* extra) {
  if (!argv) return 1;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-", an empty argument or a second positional ROM is ignored.
    if (a && a[0] == '-' && a[1] != '\0') {
      host_say(stderr, "unknown option: %s\n\n", a);
      cli_print_usage(program, extra);
      return 0;
    }
  }
  return 1;
}
