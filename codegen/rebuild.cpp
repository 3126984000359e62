#include "codegen/rebuild.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "base/host_log.h"
#include "base/text_util.h"
#include "codegen/codegen.h"
#include "codegen/codegen_driver.h"
#include "codegen/generator.h"
#include "codegen/toolchain.h"
#include "host/app/working_folder.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace {

constexpr size_t kRequestSize = 512;
constexpr size_t kRecordMax = 4095;

// The script's fixed part. Its variables come first, each one single-quoted
// word; nothing below ever pastes a value into a command unquoted ($JOBS is
// digits or empty, checked before it is written).
constexpr const char kScriptBody[] = R"SH(
say() { printf '%s\n' "$*"; }

# The build's outcome, shown and written as the log's last line.
outcome() {
  printf '%s\n' "$1" >> "$LOG" 2>/dev/null
  printf '%s\n' "$1"
}

# The project links the executable under another name and renames a whole
# copy into place (cmake/FwLinkAside.cmake): whatever stops the build, even
# a kill of everything at once, the executable is a whole program, the one
# before or the new one. A copy of the one before is kept while the build
# runs all the same, for a link that removes it (a linker removes its output
# before writing it, Ninja an interrupted command's output). The copy is
# written under a temporary name, flushed and renamed into place; then the
# mark MARK says that the build has begun, naming the executable's file as
# it was then, and it goes last of all once the build has succeeded. The
# copy is put back only where the executable is gone while the mark is
# there: an executable in place is whole, and a copy cut short is never
# complete, so otherwise the copy is only removed.
PREVIOUS="$EXE.previous"
MARK="$BUILD_DIR/$UNFINISHED"

# The executable's file as it stands ("" when there is none): a build
# replaces it only by renaming the new program over it, once that is whole.
identity() { stat -L -c "$IDENTITY" -- "$EXE" 2>/dev/null; }

# Writes TEXT into FILE. A command of its own, never a redirection on ":":
# in a POSIX shell a redirection that fails on a special built-in ends the
# script before its failure path, with the previous game's copy left over.
write_file() { printf '%s' "$2" > "$1"; }

# True when the mark says that the build began and its new program is in
# place: the executable is no longer the file it was at the build's start.
# (A mark cut short has no whole end line: read fails on it.)
placed() {
  [ -f "$MARK" ] && [ -e "$EXE" ] || return 1
  { IFS= read -r was && IFS= read -r tail; } < "$MARK" 2>/dev/null || return 1
  [ "$tail" = "$MARK_END" ] && case $was in "$MARK_HEAD"*) ;; *) return 1 ;; esac &&
    [ "$was" != "$MARK_HEAD$(identity)" ]
}

put_back() {
  if [ -f "$MARK" ] && [ -f "$PREVIOUS" ] && ! [ -e "$EXE" ]; then
    mv -f -- "$PREVIOUS" "$EXE" || { say "Could not put the previous game back: it is $PREVIOUS."; return; }
  fi
  # A link or its placing cut short (a linker killed outright leaves part of
  # its output, which Ninja could take as up to date): the next build links
  # again.
  if [ -f "$MARK" ] || [ -e "$EXE.placing" ]; then
    rm -f -- "$PREVIOUS" "$PREVIOUS.tmp" "$MARK" "$EXE.link" "$EXE.placing"
  else
    rm -f -- "$PREVIOUS" "$PREVIOUS.tmp" "$MARK"
  fi
}

# True when the file system of FOLDER (or of the nearest folder above it
# there is) has no block or no inode left: a write there failed for want of
# room, not for a folder that cannot be written.
no_room_in() {
  room_in=$1
  while ! [ -d "$room_in" ] && [ "$room_in" != / ]; do room_in=$(dirname -- "$room_in"); done
  room_in=$(stat -f -c '%a %c %d' -- "$room_in" 2>/dev/null) || return 1
  set -- $room_in
  [ "${1:-1}" = 0 ] || { [ "${2:-0}" != 0 ] && [ "${3:-1}" = 0 ]; }
}

# What follows a build whose new program is in place: the new executable is
# recorded for the setup build to hand over to, the copy is history, and
# with "notice" the note that the rebuild did not finish goes too; the mark
# goes last, so that a run cut short in here is finished by the next one.
# Until the record is written the build is not finished: nothing goes, the
# sentence saying why is in $unrecorded, and the status is 1; the next start
# of the game or of the setup build finishes it.
settle() {
  sync -- "$EXE" 2>/dev/null
  # What a setup build may hand over to at its next start: exactly this file.
  if [ -n "$RECORD" ]; then
    if real=$(realpath -e -- "$EXE") && size=$(stat -L -c %s -- "$EXE") && sum=$(sha256sum < "$EXE") &&
      mkdir -p -- "$RECORD_DIR" 2>/dev/null &&
      printf 'path=%s\nsize=%s\nsha256=%.64s\n' "$real" "$size" "$sum" 2>/dev/null > "$RECORD.tmp" &&
      mv -f -- "$RECORD.tmp" "$RECORD"; then
      :
    else
      rm -f -- "$RECORD.tmp"
      if no_room_in "$RECORD_DIR"; then
        unrecorded="The rebuilt $GAME is in place but not recorded yet: $RECORD_DIR is full. Free some space there; the next start records it."
      else
        unrecorded="The rebuilt $GAME is in place but not recorded yet: cannot write to $RECORD_DIR. The next start tries again."
      fi
      return 1
    fi
  fi
  rm -f -- "$PREVIOUS"
  rm -f -- "$PREVIOUS.tmp"
  [ -z "${1:-}" ] || rm -f -- "$BUILD_DIR/$NOTICE"
  sync -- "$BUILD_DIR" 2>/dev/null
  rm -f -- "$MARK"
}

# The build is complete: its new program is in place, whether or not what
# follows it could be done yet.
finish() {
  settle notice || say "$unrecorded"
  outcome "Build complete: $EXE"
}

# What an earlier run left when it was ended before its end: once its new
# program was in place, what follows its build is done now; else its copy
# goes back where the executable is gone, and the rest of it goes.
repair() {
  if placed; then settle; else put_back; fi
}

fail() {
  # A mark that says the new program is in place stays, with the copy, until
  # what follows that build is done: the next start finishes it.
  placed || put_back
  printf '\n' 2>/dev/null
  outcome "$1"
  # Only someone at a terminal can press a key; a run from the launcher just ends.
  if [ -t 0 ] && [ -t 1 ]; then
    printf 'Press Enter to close this window.'
    read -r _ || true
  fi
  exit 1
}

# Runs a command with its output shown and appended to the log, and returns
# the command's own status (POSIX sh has no pipefail). Without a standard
# output (closed by whatever started the script) the output goes to the log
# alone. ("command": a failed redirection on exec itself would end the
# script before its failure path.)
logged() {
  { command exec 4>&1; } 2>/dev/null || command exec 4>/dev/null || return 1
  status=$( { { "$@" 3>&- 4>&- 2>&1; echo $? >&3; } | tee -a "$LOG" >&4; } 3>&1 )
  exec 4>&-
  return "${status:-1}"
}

if [ -n "$PACK" ] && [ -f "$PACK/env.sh" ]; then
  . "$PACK/env.sh"
fi
# Until the build folder's lock is held, nothing is put back or written to
# the log: another run may be using them.
cd "$ROOT" || { say "The project folder is gone: $ROOT"; exit 1; }
mkdir -p -- "$BUILD_DIR" 2>/dev/null
# One run at a time in a build folder: a second one would fight the first
# over its files. Its lock is held until this script ends; the launcher that
# runs the script holds it already and hands it over as descriptor 3, run by
# hand the script takes it. The build's own commands do not inherit it.
if ! [ /dev/fd/3 -ef "$BUILD_DIR" ] 2>/dev/null; then
  if ! [ -d "$BUILD_DIR" ]; then
    if no_room_in "$BUILD_DIR"; then say "Cannot make $BUILD_DIR: its disk is full."; else say "Cannot write to $BUILD_DIR (read-only?)."; fi
    exit 1
  fi
  # "command": a failed redirection on exec itself would end the script.
  command exec 3<"$BUILD_DIR" || { say "Cannot open $BUILD_DIR."; exit 1; }
fi
# A look from another launcher window at whether a run is alive holds the
# lock for an instant: it is waited for.
if command -v flock >/dev/null 2>&1 && ! flock -w "$PROBE_WAIT" 3; then
  say "Another rebuild is running in $BUILD_DIR: wait for it to finish, then run this again."
  exit 1
fi

# Stopped (the program that runs this script ended, and its process group is
# ended with it): once the new program is in place the build is done, and
# what follows it is done now; else the previous game goes back in place.
building=
stopped() {
  if [ -n "$building" ] && placed; then
    finish
    exit 0
  fi
  if [ -n "$building" ]; then put_back; else repair; fi
  outcome "Rebuild stopped before it finished."
  exit 143
}
trap stopped TERM INT HUP
# Once the launcher is gone, so is the reader of our output: a write must fail
# instead of ending the script before it has put the game back. (Caught, not
# ignored: the build's own programs keep the default.)
trap : PIPE

# A log that cannot be written stops a build (below), not a finish.
logs=1
printf '\n==== corvelquin rebuild ====\n' 2>/dev/null >> "$LOG" || logs=
# "--finish": a run ended before its end (killed with the launcher, or
# outright) is finished when its new program is in place, else undone. The
# launcher runs it so, and so does the next start of the setup build or of
# the rebuilt game.
if [ "${1:-}" = --finish ]; then
  if placed; then
    if settle notice; then
      outcome "Build complete: $EXE"
      exit 0
    fi
    outcome "$unrecorded"
    exit 1
  fi
  begun=
  [ -f "$MARK" ] && begun=1
  put_back
  if [ -n "$begun" ]; then
    outcome "The last rebuild ended before its new game was in place; the game before is kept."
    exit 1
  fi
  exit 0
fi
if [ -z "$logs" ]; then
  if no_room_in "$BUILD_DIR"; then
    fail "Cannot write to $LOG: $BUILD_DIR is full. Free some space there, then retry."
  fi
  fail "Cannot write to $LOG (read-only?)."
fi
repair

# A configure that failed here leaves a cache behind that would fail every
# later one the same way: it is started afresh.
if [ -f "$BUILD_DIR/$CONFIGURE_FAILED" ]; then
  rm -rf -- "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
fi
fresh=
[ -f "$BUILD_DIR/CMakeCache.txt" ] || fresh=1
if [ -n "$fresh" ]; then
  # Files dated in the future (unpacked in another time zone) would keep the
  # build busy forever: they get the time of now.
  find "$ROOT" -samefile "$BUILD_DIR" -prune -o -newermt now -exec touch -c -- {} + 2>/dev/null
fi

say "Configuring..."
# Every rebuild configures, and names the generated game side: the build
# folder may hold a cache made for the setup build (GAME_SIDE=setup), which
# would otherwise build the setup build again. A fresh folder builds the game
# alone: a player's machine need not have the test and benchmark libraries.
write_file "$BUILD_DIR/$CONFIGURE_FAILED" "" ||
  fail "Cannot write $BUILD_DIR/$CONFIGURE_FAILED: free some space in $BUILD_DIR or make it writable, then retry."
if [ -n "$fresh" ]; then
  logged "$CMAKE" -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFW_TESTS=OFF -DFW_BENCH=OFF \
    -DGAME_SIDE=generated "-DGAME_SIDE_DIR=$GEN_DIR" ||
    fail "Configure failed. Fix the errors above, then retry."
else
  logged "$CMAKE" -S "$ROOT" -B "$BUILD_DIR" -DGAME_SIDE=generated "-DGAME_SIDE_DIR=$GEN_DIR" ||
    fail "Configure failed. Fix the errors above, then retry."
fi
rm -f -- "$BUILD_DIR/$CONFIGURE_FAILED"

if [ -f "$EXE" ]; then
  say "Keeping a copy of the game..."
  { cp -p -- "$EXE" "$PREVIOUS.tmp" && { sync -- "$PREVIOUS.tmp" 2>/dev/null || :; } &&
    mv -f -- "$PREVIOUS.tmp" "$PREVIOUS"; } ||
    fail "Cannot keep a copy of the game while it is rebuilt: free some space in $BUILD_DIR, then retry."
fi
# The mark names the executable's file as the build finds it (after any copy
# put back above): the new program is in place once the file differs. Its
# form (MARK_HEAD, IDENTITY, MARK_END) is the program's too, which reads it.
write_file "$MARK" "$MARK_HEAD$(identity)
$MARK_END
" || fail "Cannot write $MARK: free some space in $BUILD_DIR or make it writable, then retry."
sync -- "$BUILD_DIR" 2>/dev/null
say "Building..."
building=1
logged "$CMAKE" --build "$BUILD_DIR" --parallel $JOBS --target "$TARGET" ||
  fail "Build failed. Fix the errors above, then retry."
finish
# Run by hand, "--start" starts the game too (the launcher starts it itself).
if [ "${1:-}" = --start ]; then
  say "Starting $GAME..."
  setsid "$EXE" --launcher 3<&- &
fi
exit 0
)SH";

void report(HuxProgressFn progress, void* job, float fraction, const char* text) {
  if (progress) progress(job, fraction, text);
}

// The folder of `path` (text before its last "/"), resolved, then "/" and its
// name: the same text whether or not the file exists yet.
bool resolved_name(const char* path, std::string* out) {
  const char* slash = std::strrchr(path, '/');
  if (!slash || !slash[1]) return false;
  const std::string folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  *out = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + (slash + 1);
  return true;
}

// The player's state folder for our records, or "" when there is none.
std::string state_folder(void) {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/corvelquin/rebuilds";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/corvelquin/rebuilds";
  return std::string();
}

// "3" from CMAKE_BUILD_PARALLEL_LEVEL when it holds 1 to 4 digits, else "".
std::string parallel_jobs(void) {
  const char* v = std::getenv("CMAKE_BUILD_PARALLEL_LEVEL");
  if (!v || !*v || std::strlen(v) > 4) return std::string();
  for (const char* p = v; *p; p++)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return std::string();
  return v;
}

std::string record_folder_of(const std::string& record) {
  const size_t slash = record.rfind('/');
  return slash == std::string::npos ? std::string() : record.substr(0, slash);
}

// The mark's text as the script writes it: kMarkHead and the executable's
// file as the build found it (kMarkIdentity, as stat(1) fills it; nothing
// when there was no such file), a line end, kMarkEnd and a line end. The
// script is given these three and reads and writes the mark with them
// alone; the program reads it with mark_placed and forms it with
// codegen_rebuild_mark_text.
constexpr char kMarkHead[] = "exe=";
constexpr char kMarkEnd[] = "end";
// Device, inode, modification second and size: the build replaces the
// executable only by renaming its new program over it.
constexpr char kMarkIdentity[] = "%d:%i:%Y:%s";

// The executable's file named as kMarkIdentity names it, with stat(2)'s
// fields as stat(1) -L prints them; "" when there is no such file (or the
// format holds a field this reader does not know).
std::string mark_identity(const char* exe) {
  struct stat st;
  if (stat(exe, &st) != 0) return std::string();
  std::string out;
  for (const char* f = kMarkIdentity; *f; f++) {
    if (*f != '%' || !f[1]) {
      out += *f;
      continue;
    }
    switch (*++f) {
      case 'd': out += std::to_string(static_cast<unsigned long long>(st.st_dev)); break;
      case 'i': out += std::to_string(static_cast<unsigned long long>(st.st_ino)); break;
      case 'Y': out += std::to_string(static_cast<long long>(st.st_mtim.tv_sec)); break;
      case 's': out += std::to_string(static_cast<long long>(st.st_size)); break;
      default: return std::string();
    }
  }
  return out;
}

// The mark's first line for the executable's file as it is now.
std::string mark_head_line(const char* exe) { return kMarkHead + mark_identity(exe); }

// As the script's placed(): true when the mark's text is whole (its first
// two lines read, the second kMarkEnd) and names a file the executable no
// longer is, so the build's new program is in place.
bool mark_placed(const std::string& text, const char* exe) {
  const size_t first = text.find('\n');
  const size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  struct stat st;
  return second != std::string::npos && text.substr(first + 1, second - first - 1) == kMarkEnd &&
         text.rfind(kMarkHead, 0) == 0 && stat(exe, &st) == 0 && text.substr(0, first) != mark_head_line(exe);
}

// The mark in `build_dir`, whole or cut short; "" when there is none.
std::string read_mark(const char* build_dir) {
  char mark[kCodegenPathSize];
  std::string text;
  if (!codegen_path_join(mark, sizeof mark, build_dir, kBuildUnfinishedName) || !codegen_read_head(mark, &text, 1024))
    return std::string();
  return text;
}

// What the script was doing, by the lines it and the build tool wrote: the
// step a failure is named after.
enum BuildPhase { kPhaseStart, kPhaseConfigure, kPhaseKeepCopy, kPhaseBuild, kPhaseLink };
const char* const kPhaseNames[] = {"Rebuild", "Configure", "Backup copy", "Build", "Link"};

// What the build's output says about its progress: the script's phase lines,
// Ninja's "[12/345]" and Make's "[ 42%]".
struct BuildProgress {
  HuxProgressFn progress;
  void* job;
  BuildPhase phase;  // the last step the output named
  int last_permille;
  std::string exe_name;     // the executable's file name
  bool failed;              // Ninja named a failed command: the step is settled
  std::string mark;         // the script's mark as its build began ("" before)
};

constexpr float kConfigureAt = 0.42f;
constexpr float kKeepCopyAt = 0.48f;
constexpr float kBuildFrom = 0.5f;
constexpr float kBuildTo = 0.98f;

// A step begins: a failure quotes only lines of the step it ends.
void begin_phase(BuildProgress* p, BuildPhase phase) {
  p->phase = phase;
  codegen_clear_quoted_lines();
}

// Whether the outputs Ninja names on its "FAILED:" line (paths relative to
// the build folder, or absolute, each followed by a blank; "[code=N]" before
// them from Ninja 1.12 on) hold the executable's link output. The link
// writes "<executable>.link" (cmake/FwLinkAside.cmake), a project without
// that the executable itself.
bool names_link_output(const char* outputs, const std::string& exe) {
  if (exe.empty()) return false;
  const std::string text = outputs;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    const size_t slash = word.rfind('/');
    const std::string name = slash == std::string::npos ? word : word.substr(slash + 1);
    if (name == exe + ".link" || name == exe) return true;
    pos = end + 1;
  }
  return false;
}

void build_line(const char* line, void* context) {
  auto* p = static_cast<BuildProgress*>(context);
  if (!line[0]) return;
  host_say(stderr, "  %s\n", line);
  if (std::strcmp(line, "Configuring...") == 0) {
    begin_phase(p, kPhaseConfigure);
    report(p->progress, p->job, kConfigureAt, "Configuring the build\u2026");
    return;
  }
  if (std::strcmp(line, "Keeping a copy of the game...") == 0) {
    begin_phase(p, kPhaseKeepCopy);
    report(p->progress, p->job, kKeepCopyAt, "Keeping a copy of the game\u2026");
    return;
  }
  if (std::strcmp(line, "Building...") == 0) {
    begin_phase(p, kPhaseBuild);
    // Written before the line: the executable as the build found it.
    p->mark = read_mark(codegen_driver()->build_dir);
    report(p->progress, p->job, kBuildFrom, "Building the game (this can take several minutes)\u2026");
    return;
  }
  // Ninja names a failed command's outputs ("FAILED: <outputs>") right after
  // that command's own counted line: the failure is the link's when they are
  // the executable's link output, else the build's, whatever counted lines
  // came before. Ninja goes on naming the commands that end after it; none
  // of them starts a step, and the failure's own lines stay quoted.
  if (p->phase >= kPhaseBuild && !p->failed && std::strncmp(line, "FAILED: ", 8) == 0) {
    p->failed = true;
    p->phase = names_link_output(line + 8, p->exe_name) ? kPhaseLink : kPhaseBuild;
  }
  // The executable's link is the target's last step: everything else it
  // needs has been built once it starts. Ninja names a command on a pipe
  // once it has ended, so the link (with the copy that places it) is under
  // way from "[n-1/n]" on, before its own line comes.
  if (p->phase == kPhaseBuild && !p->failed && std::strstr(line, "Linking ") && std::strstr(line, " executable "))
    begin_phase(p, kPhaseLink);
  // The script's own closing sentence says what the failure text's head
  // says; the lines before it are the ones to quote.
  if (std::strncmp(line, "Configure failed.", 17) == 0 || std::strncmp(line, "Build failed.", 13) == 0) return;
  codegen_note_line(line);
  long done = -1, total = -1;
  if (line[0] == '[') {
    char* end = nullptr;
    const long a = std::strtol(line + 1, &end, 10);
    if (end && *end == '/') {
      const long b = std::strtol(end + 1, &end, 10);
      if (end && *end == ']' && a >= 0 && b > 0 && a <= b) done = a, total = b;
    } else if (end && *end == '%' && end[1] == ']' && a >= 0 && a <= 100) {
      done = a, total = 100;
    }
  }
  if (total <= 0) return;
  if (p->phase == kPhaseBuild && !p->failed && total != 100 && done == total - 1) begin_phase(p, kPhaseLink);
  const int permille = int(done * 1000 / total);
  if (permille == p->last_permille) return;
  p->last_permille = permille;
  char text[128];
  if (total == 100) std::snprintf(text, sizeof text, "Building the game\u2026 %ld%%", done);
  else std::snprintf(text, sizeof text, "Building the game\u2026 step %ld of %ld", done, total);
  report(p->progress, p->job, kBuildFrom + (kBuildTo - kBuildFrom) * float(permille) / 1000.0f, text);
}

// Where an unfinished run is noted for the next start: the build folder.
bool notice_path(char* out, size_t capacity) {
  const CodegenDriver* d = codegen_driver();
  return d->build_dir[0] && codegen_path_join(out, capacity, d->build_dir, kRebuildFailedName);
}

constexpr const char kRebuildFailedHead[] = "The last rebuild did not finish. ";
constexpr const char kRebuildPlacedText[] =
    "The last rebuild put its new game in place but could not finish: the next start finishes it.";

int g_build_lock = -1;      // the build folder's lock while this process runs a generate or rebuild
bool g_lock_carried;        // a generate that succeeded keeps it for the rebuild that follows
// How long a start waits for a liveness probe (codegen_run_alive, from
// another launcher window) to let go of the lock: a probe holds it for an
// instant, a run for as long as it runs. The script run by hand waits a
// second (its flock counts whole seconds).
constexpr uint64_t kProbeWaitMs = 250;
constexpr int kScriptProbeWaitSeconds = 1;
std::atomic<uint64_t> g_probe_wait_ms{kProbeWaitMs};
std::atomic<int> g_script_probe_wait_seconds{kScriptProbeWaitSeconds};

// A run the launcher stopped: said so now and at the next start.
int stopped(char* error, size_t capacity) {
  codegen_copy(error, capacity, "The rebuild was stopped before it finished; the game was not rebuilt.");
  codegen_note_unfinished(kRebuildStoppedText);
  return 0;
}

// A step ended from outside (a kill): named, with no line quoted, for no
// line of it tells a failure.
void interrupted_text(char* out, size_t capacity, const char* step) {
  std::string text = std::string(step) + " interrupted: the rebuild was ended before it finished.";
  const char* log = codegen_rebuild_log_path();
  if (log[0] && !codegen_rebuild_log_error()) text += std::string("\nLog: ") + log;
  codegen_copy(out, capacity, text.c_str());
}

}  // namespace

bool codegen_rebuild_mark_says_placed(const char* build_dir, const char* exe) {
  return mark_placed(read_mark(build_dir), exe);
}

std::string codegen_rebuild_mark_text(const char* exe) {
  return mark_head_line(exe) + "\n" + kMarkEnd + "\n";
}

int codegen_lock_build_folder(char* error, size_t capacity) {
  const CodegenDriver* d = codegen_driver();
  if (!d->build_dir[0] || g_build_lock >= 0) return 1;
  codegen_mkdir_p(d->build_dir);
  for (const uint64_t until = platform_monotonic_ms() + g_probe_wait_ms.load();;) {
    g_build_lock = platform_lock_dir(d->build_dir, true, false);
    if (g_build_lock >= 0 || errno != EWOULDBLOCK) return 1;  // a folder we cannot open fails later, saying why
    if (platform_monotonic_ms() >= until) break;
    const timespec pause{0, 5000000};
    nanosleep(&pause, nullptr);
  }
  char why[kCodegenPathSize + 256];
  std::snprintf(why, sizeof why,
                "A generate or rebuild is already running in %s (from another launcher window, or the rebuild "
                "script run by hand). Wait for it to finish, then try again.",
                d->build_dir);
  codegen_copy(error, capacity, why);
  return 0;
}

void codegen_set_probe_wait_for_tests(int seconds) {
  g_probe_wait_ms = seconds > 0 ? uint64_t(seconds) * 1000 : kProbeWaitMs;
  g_script_probe_wait_seconds = seconds > 0 ? seconds : kScriptProbeWaitSeconds;
}

void codegen_unlock_build_folder(void) {
  platform_unlock_dir(g_build_lock);
  g_build_lock = -1;
  g_lock_carried = false;
}

int codegen_build_lock_fd(void) { return g_build_lock; }

void codegen_carry_build_lock(void) { g_lock_carried = g_build_lock >= 0; }

void codegen_release_carried_lock(void) {
  if (g_lock_carried) codegen_unlock_build_folder();
}

bool codegen_take_carried_lock(void) {
  const bool carried = g_lock_carried && g_build_lock >= 0;
  g_lock_carried = false;
  return carried;
}

bool codegen_run_alive(void) {
  const CodegenDriver* d = codegen_driver();
  if (g_build_lock >= 0) return true;
  if (!d->build_dir[0] || !codegen_is_dir(d->build_dir)) return false;
  // Shared: probes never stand in each other's way, and a start that meets
  // one waits for it (codegen_lock_build_folder).
  const int probe = platform_lock_dir(d->build_dir, false, false);
  if (probe >= 0) {
    platform_unlock_dir(probe);
    return false;
  }
  return errno == EWOULDBLOCK;
}

std::string codegen_shell_quote(const char* value) {
  std::string out = "'";
  for (const char* p = value ? value : ""; *p; p++) {
    if (*p == '\'') out += "'\\''";
    else out += *p;
  }
  out += "'";
  return out;
}

namespace {

// A character of a name CMake takes between "$" and "{" as a variable's kind
// ("$ENV{"); any such name there is read as one, and refused.
bool cmake_variable_kind_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("/_.+-", c));
}

// Whether something the build cannot take in a folder's path begins at `p`;
// how the sentence names it in `what`.
bool unbuildable_at(const char* p, std::string* what) {
  switch (*p) {
    case '"': *what = "a double quote (\")"; return true;
    case '\\': *what = "a backslash (\\)"; return true;
    case ';': *what = "a semicolon (;)"; return true;
    case '|': *what = "a vertical bar (|)"; return true;
    case '[':
    case ']': *what = std::string("a square bracket (") + *p + ")"; return true;
    case '#': *what = "a number sign (#)"; return true;
    case '<':
    case '>': *what = std::string("an angle bracket (") + *p + ")"; return true;
    case '*': *what = "an asterisk (*)"; return true;
    case '?': *what = "a question mark (?)"; return true;
    case '\t': *what = "a tab"; return true;
    case '\n':
    case '\r': *what = "a line break"; return true;
    case '$': {
      size_t n = 1;
      while (cmake_variable_kind_char(p[n])) n++;
      if (p[n] != '{') {
        if (p[1] != '(') return false;
        for (n = 2; std::isalnum(static_cast<unsigned char>(p[n])) || p[n] == '_';) n++;
        if (p[n] != ')') return false;
      }
      *what = "\u201c" + std::string(p, n + 1) + "\u201d";
      return true;
    }
    default: return false;
  }
}

}  // namespace

int codegen_folder_buildable(const char* folder, bool build_folder, char* out, size_t capacity) {
  if (!folder) return 1;
  std::string what;
  size_t at = 0;
  while (folder[at] && !unbuildable_at(folder + at, &what)) at++;
  if (!folder[at]) return 1;
  // The folder of the path that holds it, as one line shows it.
  size_t begin = at, end = at;
  while (begin > 0 && folder[begin - 1] != '/') begin--;
  while (folder[end] && folder[end] != '/') end++;
  std::string name(folder + begin, end - begin);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  const std::string sentence =
      "The game cannot be rebuilt here because the folder name \u201c" + name + "\u201d in the " +
      (build_folder ? "build folder's" : "project's") + " path holds " + what +
      ", which the build cannot take: rename that folder or " +
      (build_folder ? "choose another build folder" : "move the project to a path without it") +
      ", then start the game again.";
  codegen_copy(out, capacity, sentence.c_str());
  return 0;
}

int codegen_rebuild_record_path(const char* exe, char* out, size_t capacity) {
  const std::string folder = state_folder();
  std::string name;
  if (!exe || folder.empty() || !resolved_name(exe, &name)) return 0;
  uint8_t digest[32];
  sha256_digest(name.data(), name.size(), digest);
  char hex[65];
  hex_lower(digest, sizeof digest, hex);
  const int n = std::snprintf(out, capacity, "%s/%s.txt", folder.c_str(), hex);
  return n > 0 && size_t(n) < capacity;
}

int codegen_rebuild_record_matches(const char* exe) {
  char record[kCodegenPathSize];
  std::string text;
  if (!codegen_rebuild_record_path(exe, record, sizeof record) || !codegen_read_head(record, &text, kRecordMax))
    return 0;
  std::string path, size, sha;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("path=", 0) == 0) path = line.substr(5);
    else if (line.rfind("size=", 0) == 0) size = line.substr(5);
    else if (line.rfind("sha256=", 0) == 0) sha = line.substr(7);
  }
  char real[PATH_MAX];
  struct stat st;
  if (path.empty() || !realpath(exe, real) || path != real || stat(real, &st) != 0 || !S_ISREG(st.st_mode) ||
      size != std::to_string(st.st_size))
    return 0;
  char digest[65];
  return toolchain_file_sha256(real, digest) && sha == digest;
}

std::string codegen_rebuild_script_text(void) {
  const CodegenDriver* d = codegen_driver();
  char log[kCodegenPathSize] = "";
  codegen_path_join(log, sizeof log, d->build_dir, kRebuildLogName);
  char record[kCodegenPathSize] = "";
  if (!codegen_rebuild_record_path(d->rebuilt_exe, record, sizeof record)) record[0] = '\0';
  struct Var {
    const char* name;
    std::string value;
  };
  char gen_dir[kCodegenPathSize] = "";
  if (!codegen_path_join(gen_dir, sizeof gen_dir, d->project_root, d->out_dir)) gen_dir[0] = '\0';
  const Var vars[] = {
      {"CMAKE", d->cmake_path},
      {"BUILD_DIR", d->build_dir},
      {"EXE", d->rebuilt_exe},
      {"ROOT", d->project_root},
      {"TARGET", d->cmake_target},
      {"GAME", d->display_name},
      {"PACK", d->active_pack},
      {"LOG", log},
      {"RECORD", record},
      {"RECORD_DIR", record_folder_of(record)},
      {"JOBS", parallel_jobs()},
      {"PROBE_WAIT", std::to_string(g_script_probe_wait_seconds.load())},
      {"GEN_DIR", gen_dir},
      {"CONFIGURE_FAILED", kConfigureFailedName},
      {"UNFINISHED", kBuildUnfinishedName},
      {"MARK_HEAD", kMarkHead},
      {"MARK_END", kMarkEnd},
      {"IDENTITY", kMarkIdentity},
      {"NOTICE", kRebuildFailedName},
  };
  // A name with a line break would end the comment early: it stays on one line.
  std::string name = d->display_name;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  std::string text = "#!/bin/sh\n# " + name +
                     " - rebuilding. Written by the setup build, which runs it; run it by hand with --start to "
                     "rebuild and start the game.\n";
  for (const Var& v : vars) text += std::string(v.name) + "=" + codegen_shell_quote(v.value.c_str()) + "\n";
  text += kScriptBody;
  return text;
}

int codegen_write_rebuild_helper(char* error, size_t capacity) {
  CodegenDriver* d = codegen_driver();
  if (!codegen_path_join(d->rebuild_script, sizeof d->rebuild_script, d->build_dir, kRebuildScriptName)) {
    d->rebuild_script[0] = '\0';
    codegen_copy(error, capacity, "Failed to form helper path.");
    return 0;
  }
  codegen_mkdir_p(d->build_dir);
  // The record of the executable this rebuild replaces stays: it names that
  // file's bytes, so it matches nothing else, and a build that fails or is
  // stopped puts that very file back.
  const std::string text = codegen_rebuild_script_text();
  errno = 0;
  if (!write_file_replace(d->rebuild_script, text.data(), text.size())) {
    const int err = errno;
    if (err == EROFS || err == EACCES || err == EPERM) {
      codegen_unwritable_text(error, capacity, d->build_dir, err);
    } else {
      char why[kCodegenPathSize + 64];
      std::snprintf(why, sizeof why, "Failed to write rebuild helper: %s", d->rebuild_script);
      codegen_copy(error, capacity, why);
    }
    return 0;
  }
  return 1;
}

int codegen_schedule_rebuild(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                             HuxProgressFn progress, void* job) {
  (void)input;
  CodegenDriver* d = codegen_driver();
  d->rebuild_scheduled = 0;
  if (!d->attached || !d->build_dir[0]) {
    codegen_copy(error, error_size, "Project tree is not available.");
    return 0;
  }
  // A folder the build cannot take: nothing runs, nothing is noted.
  if (d->blocked_text[0]) {
    codegen_copy(error, error_size, d->blocked_text);
    return 0;
  }
  // Refused while another run is alive: its notice and files are its own.
  CodegenRunLock lock;
  if (!lock.take(error, error_size)) return 0;
  // A failure before the build runs is said at the next start as the
  // build's own failures are (codegen_run_rebuild notes those).
  auto failed = [&]() {
    codegen_note_unfinished((kRebuildFailedHead + std::string(error)).c_str());
    return 0;
  };
  char locate_error[256];
  if (!toolchain_locate_tools(locate_error, sizeof locate_error)) {
    report(progress, job, 0.02f, "Toolchain missing \u2014 fetching\u2026");
    if (!toolchain_install(1, nullptr, error, error_size, progress, job)) return failed();
  }
  if (hux_job_stop_requested(job)) return stopped(error, error_size);
  if (!d->cmake_path[0]) {
    codegen_copy(error, error_size, "CMake build environment is not available.");
    return failed();
  }
  report(progress, job, 0.40f, "Preparing the build\u2026");
  if (!codegen_write_rebuild_helper(error, error_size)) return failed();
  if (!codegen_run_rebuild(error, error_size, progress, job)) return 0;
  d->rebuild_scheduled = 1;
  codegen_copy(result, result_size, d->rebuilt_exe);
  report(progress, job, 1.0f, "Build complete \u2014 starting the game\u2026");
  return 1;
}

void codegen_note_unfinished(const char* text) {
  char notice[kCodegenPathSize];
  if (!notice_path(notice, sizeof notice)) return;
  // Every notice ends with the log's path, as a failure's own text does: the
  // log is where a stopped or failed run's story is (a failure's text that
  // already names it is left as it is).
  std::string line = text;
  const char* log = codegen_rebuild_log_path();
  if (log[0] && !codegen_rebuild_log_error() && line.find(log) == std::string::npos)
    line += std::string("\nLog: ") + log;
  line += "\n";
  if (!write_file_replace(notice, line.data(), line.size()))
    host_say(stderr, "corvelquin-codegen: could not note the run's state in %s\n", notice);
}

void codegen_forget_unfinished(void) {
  char notice[kCodegenPathSize];
  if (notice_path(notice, sizeof notice)) std::remove(notice);
}

int codegen_run_rebuild(char* error, size_t error_size, HuxProgressFn progress, void* job) {
  CodegenDriver* d = codegen_driver();
  codegen_clear_quoted_lines();
  codegen_open_rebuild_log();
  // Said at the next start unless this run gets to say how it ended.
  codegen_note_unfinished(kRebuildStoppedText);
  host_say(stderr, "corvelquin-codegen: ==== rebuild: %s ====\n", d->rebuild_script);
  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  const char* argv[] = {"/bin/sh", d->rebuild_script, nullptr};
  const char* exe_name = std::strrchr(d->rebuilt_exe, '/');
  BuildProgress state{progress, job, kPhaseStart, -1, exe_name ? exe_name + 1 : d->rebuilt_exe, false, {}};
  int code = -1, spawn_error = 0;
  const bool ran = codegen_run_lines(argv, envp.data(), d->project_root, build_line, build_line, &state, job,
                                     codegen_build_lock_fd(), &code, &spawn_error);
  // The mark names the executable as the build found it (once the script
  // had put back what an earlier run left): a build that did not replace it
  // did not succeed.
  const bool placed = ran && !state.mark.empty() && mark_placed(state.mark, d->rebuilt_exe);
  // Ended outright (killed with its whole group) once the build had put the
  // new program in place: the build succeeded, and what the script had left
  // to do after it is done now.
  if (code < 0 && placed && !hux_job_stop_requested(job)) {
    host_say(stderr, "corvelquin-codegen: the rebuild ended after its new game was in place; finishing it\n");
    const char* finish[] = {"/bin/sh", d->rebuild_script, "--finish", nullptr};
    if (!codegen_run_lines(finish, envp.data(), d->project_root, build_line, build_line, &state, job,
                           codegen_build_lock_fd(), &code, &spawn_error))
      code = -1;
    // A finish that could not be done yet (its record on a full disk) leaves
    // its mark for the next start of the game, which finishes it: the new
    // game is in place all the same.
    else if (code != 0 && codegen_rebuild_mark_says_placed(d->build_dir, d->rebuilt_exe))
      code = 0;
  }
  // A stop wins over the script's word unless the new program is in place.
  if (ran && code == 0 && (placed || !hux_job_stop_requested(job))) {
    codegen_forget_unfinished();
    return 1;
  }
  if (hux_job_stop_requested(job)) return stopped(error, error_size);
  if (!ran) {
    char why[kCodegenPathSize + 64];
    std::snprintf(why, sizeof why, "Could not start the rebuild script %s: %s", d->rebuild_script,
                  std::strerror(spawn_error));
    codegen_copy(error, error_size, why);
    codegen_note_unfinished((kRebuildFailedHead + std::string(error)).c_str());
    return 0;
  }
  if (code < 0) interrupted_text(error, error_size, kPhaseNames[state.phase]);
  else codegen_build_failure_text(error, error_size, kPhaseNames[state.phase], code);
  // The next start of the setup build says it too.
  codegen_note_unfinished((kRebuildFailedHead + std::string(error)).c_str());
  return 0;
}

namespace {

// What the last finish of a rebuild left by another run said when it could
// not finish: its script's last line.
std::string g_finish_said;

// A line of the finish's script, to standard error; the last one is kept.
void finish_line(const char* line, void* last) {
  if (!line[0]) return;
  host_say(stderr, "  %s\n", line);
  *static_cast<std::string*>(last) = line;
}

}  // namespace

void codegen_finish_left_rebuild(const char* build_dir, const char* exe) {
  char script[kCodegenPathSize];
  if (!build_dir || !build_dir[0] || !exe || !exe[0] || !codegen_rebuild_mark_says_placed(build_dir, exe) ||
      !codegen_path_join(script, sizeof script, build_dir, kRebuildScriptName) || !codegen_is_file(script))
    return;
  // Never beside a live run (nor a look at one): the folder's lock is taken
  // at once or the finish waits for another start.
  const bool held = g_build_lock >= 0;
  const int lock = held ? g_build_lock : platform_lock_dir(build_dir, true, false);
  if (lock < 0) return;
  if (codegen_rebuild_mark_says_placed(build_dir, exe)) {
    host_say(stderr, "corvelquin-codegen: the last rebuild ended after its new game was in place; finishing it\n");
    const std::vector<std::string> env = codegen_child_environment();
    const std::vector<const char*> envp = codegen_envp(env);
    const char* argv[] = {"/bin/sh", script, "--finish", nullptr};
    int code = -1, spawn_error = 0;
    std::string last;
    if (!codegen_run_lines(argv, envp.data(), build_dir, finish_line, finish_line, &last, nullptr, lock, &code,
                           &spawn_error) ||
        code != 0) {
      host_say(stderr, "corvelquin-codegen: could not finish the last rebuild (%d)\n", code);
      g_finish_said = last;
    }
  }
  if (!held) platform_unlock_dir(lock);
}

void codegen_finish_rebuild_at_start(void) {
  char exe[kCodegenPathSize];
  if (!exe_module_path(exe, sizeof exe)) return;
  const char* slash = std::strrchr(exe, '/');
  if (!slash || slash == exe) return;
  codegen_finish_left_rebuild(std::string(exe, size_t(slash - exe)).c_str(), exe);
}

int codegen_last_rebuild_failure(char* out, size_t capacity) {
  const CodegenDriver* d = codegen_driver();
  char notice[kCodegenPathSize];
  std::string text;
  if (!out || !capacity) return 0;
  // A rebuild whose new game is in place and that could not be finished yet
  // (its record not written: a full disk): its notice, written as it began,
  // would say the game was not rebuilt. What its finish said is true.
  if (d->build_dir[0] && d->rebuilt_exe[0] && codegen_rebuild_mark_says_placed(d->build_dir, d->rebuilt_exe)) {
    codegen_copy(out, capacity, g_finish_said.empty() ? kRebuildPlacedText : g_finish_said.c_str());
    return 1;
  }
  if (!notice_path(notice, sizeof notice) || !codegen_read_head(notice, &text, capacity - 1)) return 0;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return 0;
  codegen_copy(out, capacity, text.c_str());
  return 1;
}

void codegen_exit_for_rebuild(const char* rom_path) {
  char request[kRequestSize];
  if (!hux_rebuild_request(request, sizeof request)) {
    host_say(stderr, "corvelquin-codegen: relaunch requested but no path\n");
    std::exit(1);
  }
  if (rom_path && *rom_path) {
    std::string line = std::string(rom_path) + "\n";
    if (!write_file_replace("rom.cfg", line.data(), line.size()))
      host_say(stderr, "corvelquin-codegen: could not write rom.cfg\n");
  }
  const CodegenDriver* d = codegen_driver();
  // After our rebuild the request is the rebuilt game; else the path the
  // launcher kept.
  const char* program = d->rebuild_scheduled ? d->rebuilt_exe : request;
  host_say(stderr, d->rebuild_scheduled ? "corvelquin-codegen: starting the rebuilt game %s\n"
                                        : "corvelquin-codegen: relaunching %s\n",
           program);
  // The game replaces this process: the same process in the same terminal,
  // so Ctrl+C there ends it and whoever waits for the setup build waits for
  // the game. The build folder is free for the game's own runs.
  codegen_unlock_build_folder();
  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  const char* argv[] = {program, "--launcher", nullptr};
  std::fflush(nullptr);
  const PlatformExec exec{argv, nullptr, envp.data(), d->project_root[0] ? d->project_root : nullptr};
  const int err = platform_exec(&exec);
  host_say(stderr, "corvelquin-codegen: could not start %s: %s\n", program, std::strerror(err));
  std::exit(1);
}

void codegen_handoff_to_rebuilt(void) {
  if (codegen_env_on("CORVELQUIN_NO_HANDOFF") || codegen_env_on("CORVELQUIN_SETUP_HANDOFF")) return;
  const CodegenDriver* d = codegen_driver();
  if (!codegen_is_file(d->rebuilt_exe)) return;
  char rebuilt[PATH_MAX];
  if (!realpath(d->rebuilt_exe, rebuilt)) return;
  char running[PATH_MAX];
  struct stat mine, theirs;
  if (d->exe_path[0] && realpath(d->exe_path, running)) {
    if (std::strcmp(running, rebuilt) == 0) return;  // this is the rebuilt executable
    if (stat(running, &mine) == 0 && stat(rebuilt, &theirs) == 0 &&
        (mine.st_mtim.tv_sec > theirs.st_mtim.tv_sec ||
         (mine.st_mtim.tv_sec == theirs.st_mtim.tv_sec && mine.st_mtim.tv_nsec > theirs.st_mtim.tv_nsec))) {
      host_say(stderr,
               "corvelquin-codegen: %s is newer than the rebuilt game in build/ \u2014 rebuild before playing, or "
               "the update does nothing\n",
               running);
      return;
    }
  }
  // Only what our own rebuild produced, byte for byte: a file planted in a
  // build folder is never started without the player.
  if (!codegen_rebuild_record_matches(d->rebuilt_exe)) {
    host_say(stderr,
             "corvelquin-codegen: %s is not the executable this setup's rebuild produced; not starting it\n",
             rebuilt);
    return;
  }
  host_say(stderr, "corvelquin-codegen: this is the setup build; the rebuilt game is %s \u2014 starting it instead\n",
           rebuilt);
  // The game replaces this process, in the same terminal, as the hand-over
  // after a rebuild does.
  const std::vector<std::string> env = codegen_child_environment({"CORVELQUIN_SETUP_HANDOFF=1"});
  const std::vector<const char*> envp = codegen_envp(env);
  const char* argv[] = {rebuilt, "--launcher", nullptr};
  std::fflush(nullptr);
  const PlatformExec exec{argv, nullptr, envp.data(), d->project_root[0] ? d->project_root : nullptr};
  const int err = platform_exec(&exec);
  host_say(stderr, "corvelquin-codegen: could not start it (%s) \u2014 staying in the setup host\n",
           std::strerror(err));
}
