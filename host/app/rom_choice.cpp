/*
 * Chooses the ROM to run. The first non-option argument on the command line is verified but run
 * even when unverified, unless it is unreadable or an archive. Otherwise the path remembered in
 * rom.cfg and then the file dialog are tried, asking again until a file verifies or the dialog is
 * cancelled. Verification goes through romid_identify_file with a RomPickContext, and refusals
 * become a log line and a warning box that tests can replace. rom_file_problem and
 * rom_image_problem put a refusal's reason into words.
 */
#include "host/app/rom_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_log.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "platform/file_dialog.h"

namespace {

constexpr size_t kRomCfgPathSize = 512;
constexpr size_t kVerdictMessageSize = 1536;
constexpr size_t kWarningTextSize = 1700;

// Replaced by rom_choice_set_warning_box; null there restores host_warning_box.
RomWarningBoxFn g_warning_box = host_warning_box;

const char* verdict_label(int verdict) {
  switch (verdict) {
    case kRomWrongDump: return "Wrong ROM";
    case kRomUnknown: return "ROM not recognized";
    case kRomArchive: return "Archive, not a ROM";
    case kRomUnreadable: return "ROM unreadable";
    // kRomVerified and any unlisted verdict get this label.
    default: return "ROM verified";
  }
}

// Announces the choice; rom.cfg waits until the ROM has loaded.
int accept_rom(const char* path) {
  host_say(stdout, "[Launcher] ROM: %s\n", path);
  return 1;
}

// The system's words for an error, first letter in lower case, for the end
// of a sentence.
const char* errno_words(int e) {
  // A static buffer: each call overwrites the previous result.
  static char words[128];
  std::snprintf(words, sizeof words, "%s", std::strerror(e));
  words[0] = char(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

const char* open_problem(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return "there is no such file";
    case EACCES:
    case EPERM: return "permission to read it is denied";
    default: return errno_words(e);
  }
}

const char* archive_problem(const char* kind) {
  // Null means not an archive. Any kind other than the three named gets the 7-Zip text.
  if (!kind) return nullptr;
  if (std::strcmp(kind, "ZIP") == 0) return "zipped ROMs are not supported: unpack it first";
  if (std::strcmp(kind, "gzip") == 0) return "gzipped ROMs are not supported: unpack it first";
  if (std::strcmp(kind, "RAR") == 0) return "RAR archives are not supported: unpack it first";
  return "7-Zip archives are not supported: unpack it first";
}

}  // namespace

void rom_choice_set_warning_box(RomWarningBoxFn box) { g_warning_box = box ? box : host_warning_box; }

void romcfg_path(char* buffer, size_t size) {
  // Falls back to "rom.cfg" relative to the working directory when no player-folder path is given.
  if (!path_in_player_dir("rom.cfg", buffer, size)) std::snprintf(buffer, size, "rom.cfg");
}

int romcfg_read(char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = '\0';
  char cfg[kRomCfgPathSize];
  romcfg_path(cfg, sizeof cfg);
  FILE* f = std::fopen(cfg, "re");
  if (!f) return 0;
  // fgets takes an int size, so the size is capped at 0x7FFFFFFF; only the first line is read.
  const bool got = std::fgets(buffer, int(size < 0x7FFFFFFF ? size : 0x7FFFFFFF), f) != nullptr;
  std::fclose(f);
  if (!got) {
    buffer[0] = '\0';
    return 0;
  }
  size_t len = std::strlen(buffer);
  while (len && (buffer[len - 1] == '\n' || buffer[len - 1] == '\r')) buffer[--len] = '\0';
  return len != 0;
}

int romcfg_write(const char* path) {
  if (!path || !*path) return 0;
  char cfg[kRomCfgPathSize];
  romcfg_path(cfg, sizeof cfg);
  ByteBuffer line{};
  buf_append(&line, path, std::strlen(path));
  buf_append(&line, "\n", 1);
  // The whole file is replaced with the path and one newline; the buffer is freed whatever the
  // result.
  const bool ok = write_file_replace(cfg, line.data, size_t(line.size));
  std::free(line.data);
  return ok;
}

int rom_open_dialog(char* buffer, size_t size) {
  static const FileDialogFilter kFilters[] = {
      {"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
      {"All Files (*.*)", "*.*"},
  };
  return platform_open_file_dialog("Select SNES ROM", kFilters, 2, "--rom", buffer, size);
}

int rom_verify_callback(const char* path, int allow_unverified, void* context) {
  static const RomPickContext kEmpty = {};
  // With a null context every field is zero, so the title becomes "This game".
  const RomPickContext* c = context ? static_cast<const RomPickContext*>(context) : &kEmpty;
  const char* title = c->title_name && *c->title_name ? c->title_name : "This game";
  char message[kVerdictMessageSize];
  RomIdentity identity;
  const int verdict = romid_identify_file(path, c->rows, c->row_count, c->expected_sha256, title, c->hint, &identity,
                                          message, sizeof message);
  if (verdict == kRomVerified) return 1;

  // A named file that is unreadable or an archive is refused even when unverified ROMs are
  // allowed.
  if (allow_unverified && (verdict == kRomUnreadable || verdict == kRomArchive)) {
    // Named on purpose, but there is nothing in it to play: say so once and stop.
    const char* problem = verdict == kRomArchive ? archive_problem(identity.archive_kind) : rom_file_problem(path);
    rom_say_refused(path, problem ? problem : kRomCouldNotBeRead);
    return 0;
  }

  const char* label = verdict_label(verdict);
  host_say(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", label, path ? path : "", message);
  // Only the command-line choice reaches this: the failure is logged and the ROM accepted.
  if (allow_unverified) {
    host_say(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return 1;
  }
  // A remembered file that is simply gone goes to the dialog without a box.
  if (!(verdict == kRomUnreadable && !file_exists(path))) {
    char text[kWarningTextSize];
    std::snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", message);
    g_warning_box(label, text);
  }
  return 0;
}

const char* rom_file_problem(const char* path) {
  if (!path || !*path) return "no file was named";
  struct stat st;
  // A stat failure is put into words, e.g. ENOENT as "there is no such file".
  if (stat(path, &st) != 0) return open_problem(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return kRomCouldNotBeRead;
  // Opening checks readability, which stat does not; an unreadable empty file reports the
  // permission problem.
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return open_problem(errno);
  close(fd);
  if (st.st_size == 0) return "the file is empty";
  return nullptr;
}

const char* rom_image_problem(const void* bytes, size_t size) {
  // Sizes above UINT32_MAX bytes are refused before any archive check.
  if (uint64_t(size) > UINT32_MAX) return "the file is far larger than any SNES cartridge";
  return archive_problem(romid_archive_kind(static_cast<const uint8_t*>(bytes), size));
}

void rom_say_refused(const char* path, const char* reason) {
  host_say(stderr, "Cannot play %s: %s.\n", path && *path ? path : "the ROM", reason ? reason : "it was refused");
}

int rom_pick_loop(int argc, char** argv, char* path, size_t size, RomVerifyFn verify, void* verify_context) {
  if (!path || !size || !verify) return 0;
  path[0] = '\0';

  const char* candidate = nullptr;
  // The first non-empty argument not starting with '-'.
  for (int i = 1; argv && i < argc && !candidate; ++i)
    if (argv[i] && argv[i][0] && argv[i][0] != '-') candidate = argv[i];
  if (candidate) {
    // A file named on the command line is the player's explicit choice: run
    // it even when it does not verify.
    if (!path_make_absolute(candidate, path, size)) std::snprintf(path, size, "%s", candidate);
    // A refused command-line ROM ends the choice without opening the dialog.
    if (!verify(path, 1, verify_context)) return 0;
    return accept_rom(path);
  }

  (void)romcfg_read(path, size);
  for (;;) {
    if (!path[0] && !rom_open_dialog(path, size)) break;
    if (verify(path, 0, verify_context)) return accept_rom(path);
    // Cleared so the next pass opens the dialog.
    path[0] = '\0';  // refused: ask again
  }
  host_say(stderr, "[Launcher] No ROM selected - exiting.\n");
  path[0] = '\0';
  return 0;
}

int rom_pick_verified(int argc, char** argv, char* path, size_t size, const RomPickContext* context) {
  static const RomPickContext kEmpty = {};
  // RomVerifyFn takes void*; rom_verify_callback only reads through it.
  return rom_pick_loop(argc, argv, path, size, rom_verify_callback,
                       const_cast<RomPickContext*>(context ? context : &kEmpty));
}
