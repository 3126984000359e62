#include "host/app/updater.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "base/host_log.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "host/app/relaunch.h"
#include "host/app/update_offer.h"
#include "host/app/working_folder.h"
#include "mods/zip_reader.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kUserAgent[] = "User-Agent: FablewickCorvelquin-updater";
constexpr const char kAcceptJson[] = "Accept: application/vnd.github+json";
constexpr int kConnectSeconds = 3;
constexpr int kDownloadSeconds = 1800;        // the package: half an hour at most
constexpr int kStallSeconds = 120;            // curl gives up after this long without a byte
constexpr int kCurlGraceMs = 2000;            // beyond curl's own limit before it is killed
constexpr const char kWorkPrefix[] = ".fwk-update-";
// What the install script renames its work folder to before removing it
// (same suffix): an install that is over, whatever is left of it.
constexpr const char kDonePrefix[] = ".fwk-done-";
// Set by a start that finished or undid an install for the program it
// restarts as: the suffixes of those work folders, comma-separated. That
// program never takes them up again, whatever is left of them.
constexpr const char kFinishedVariable[] = "CORVELQUIN_UPDATE_FINISHED";
// Set by the install script when it starts the game again after a failed
// install: what the player is told. The update is not offered again before
// the next start.
constexpr const char kFailedVariable[] = "CORVELQUIN_UPDATE_FAILED";
// Set by a start that undid an install (or that an install which failed
// began) for the programs of its session: the player was told the update
// comes again at the next start, so none of them offers it.
constexpr const char kLaterVariable[] = "CORVELQUIN_UPDATE_LATER";
// A copy or a package holding the game's project (its generator) rather than
// a built game: once installed, the setup window builds it (Generate &
// rebuild).
constexpr const char kSourceMarker[] = "corvelquin/corvelquin_cli.py";
// What a package says of its own version: the game program carries it in
// its bytes after this marker, ended by a NUL (the title's stamp, which the
// packaging script reads too), and corvelquin/version.txt holds it.
constexpr const char kVersionMarker[] = "fablewick-release-version:";
constexpr const char kPackageProgram[] = "build/fablewick";
constexpr const char kPackageVersionFile[] = "corvelquin/version.txt";
constexpr const char kNotStarted[] = "The updater could not be started. The game will run as is.";
constexpr const char kInstalling[] =
    "An update of Fablewick Recomp is being installed in this folder right now, so the game cannot run from it. "
    "The game starts by itself when the update is done.";

// Names an update never brings: the player's settings and saves.
const char* const kKeptNames[] = {"config.ini", "keybinds.ini", "rom.cfg", "update.ini"};
const char* const kKeptExtensions[] = {".srm", ".sav", ".thumb", ".bak", ".state"};
const char* const kKeptFolders[] = {"saves", "save-backups"};

bool has_text(const char* s) { return s && *s; }

void say(char* why, size_t size, const std::string& text) {
  if (why && size) std::snprintf(why, size, "%s", text.c_str());
}

// ---- update.ini --------------------------------------------------------------

bool is_update_section(const char* line) {
  return line[0] == '[' && std::strlen(line) == 8 && str_ieq(line, "[Update]");
}

void copy_setting(char* out, size_t size, const char* value) { std::snprintf(out, size, "%s", value); }

// What update.ini's RefusedRelease says of a release refused for what its
// package says: its tag and the digest its package is published with. A
// release published again under the same tag with another package is
// another release.
std::string refused_text(const UpdateRelease* r) {
  char hex[65];
  hex_lower(r->package_sha256, sizeof r->package_sha256, hex);
  return std::string(r->tag) + " sha256:" + hex;
}

// A download of the release whose bytes (digest `received`) are not the
// published ones: what MismatchedDownload remembers of it, and what
// RefusedRelease says once the same bytes came twice.
constexpr const char kMismatchWord[] = " mismatch:";
std::string mismatch_text(const UpdateRelease* r, const uint8_t received[32]) {
  char hex[65];
  hex_lower(received, 32, hex);
  return refused_text(r) + kMismatchWord + hex;
}

// What a RefusedRelease note says of the release `r`: nothing, refused (for
// what its package says, or by an older version for a download that did not
// match), or refused for a published package that does not match its digest.
enum RefusalNote { kNotRefused, kRefused, kRefusedForMismatch };
RefusalNote refusal_note(const char* note, const UpdateRelease* r) {
  const std::string refused = refused_text(r);
  if (refused == note) return kRefused;
  const char* received = str_after_prefix(note, (refused + kMismatchWord).c_str());
  if (!received || std::strlen(received) != 64) return kNotRefused;
  for (const char* c = received; *c; c++)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return kNotRefused;
  return kRefusedForMismatch;
}

// A key of the [Update] section and its new value; none removes the key.
struct SettingChange {
  const char* key;
  const std::string* value;
};

// Sets (or removes) each key in the [Update] section of `path`, keeping
// every other line; the file is replaced whole through a temporary sibling.
bool settings_write_keys(const char* path, std::initializer_list<SettingChange> changes) {
  if (!path || !*path) return false;
  uint64_t size = 0;
  FileReadStatus status = kFileReadMissing;
  char* file = read_user_file(path, &size, &status);
  // A file that is there but unreadable is left alone, not replaced.
  if (!file && status == kFileReadFailed) return false;
  std::vector<bool> done(changes.size(), false);
  // The keys not yet written, at the end of the section.
  const auto rest = [&](std::string* out) {
    size_t i = 0;
    for (const SettingChange& c : changes) {
      if (!done[i] && c.value) *out += std::string(c.key) + " = " + *c.value + "\n";
      done[i++] = true;
    }
  };
  std::string out;
  bool in_section = false, section_seen = false;
  const std::string all = file ? std::string(file, size_t(size)) : std::string();
  std::free(file);
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    const size_t next = end == std::string::npos ? all.size() : end + 1;
    std::string line = all.substr(start, next - start);
    start = next;
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    char* probe = bare.data();
    while (*probe == ' ' || *probe == '\t') probe++;
    if (*probe == '[') {
      if (in_section) rest(&out);
      char* cut = probe + std::strcspn(probe, " \t#;");
      *cut = '\0';
      in_section = is_update_section(probe);
      section_seen = section_seen || in_section;
    } else if (in_section && split_key_value(probe)) {
      size_t i = 0;
      bool replaced = false;
      for (const SettingChange& c : changes) {
        // A key given twice is written once, where it first stood.
        if (str_ieq(probe, c.key)) {
          if (!done[i] && c.value) out += std::string(c.key) + " = " + *c.value + "\n";
          done[i] = replaced = true;
        }
        i++;
      }
      if (replaced) continue;
    }
    out += line;
    if (line.back() != '\n') out += '\n';
  }
  if (in_section) rest(&out);
  bool adds = false;
  size_t i = 0;
  for (const SettingChange& c : changes) adds = adds || (!done[i++] && c.value);
  if (adds && !section_seen) out += (out.empty() ? "" : "\n") + std::string("[Update]\n");
  rest(&out);
  return write_file_replace(path, out.data(), out.size());
}

bool settings_write_key(const char* path, const char* key, const std::string& text) {
  return settings_write_keys(path, {{key, &text}});
}

// ---- curl ---------------------------------------------------------------------


// curl's argument vector: no configuration file of the player's (-q), only
// the address's own protocol, also after redirects, and a size limit. A
// download also ends when nothing came for kStallSeconds.
std::vector<std::string> curl_args(const char* url, UpdateUrlKind kind, int max_seconds, long long max_bytes,
                                   bool json) {
  const char* proto = kind == kUpdateUrlLoopbackHttp ? "=http" : "=https";
  std::vector<std::string> a = {"curl",          "-q",    "-s",     "-L",       "--fail", "--proto",
                                proto,           "--proto-redir", proto, "--max-redirs", "5"};
  a.insert(a.end(), {"--connect-timeout", std::to_string(std::min(kConnectSeconds, max_seconds)), "--max-time",
                     std::to_string(max_seconds), "--max-filesize", std::to_string(max_bytes)});
  if (json) a.insert(a.end(), {"-H", kAcceptJson});
  else a.insert(a.end(), {"--speed-limit", "1", "--speed-time", std::to_string(kStallSeconds)});
  a.insert(a.end(), {"-H", kUserAgent});
  // A local release service is never reached through a proxy.
  if (kind == kUpdateUrlLoopbackHttp) a.insert(a.end(), {"--noproxy", "*"});
  a.insert(a.end(), {"--url", url});
  return a;
}

// Starts curl with its output into `fd` and, when `status_fd` is not -1, the
// HTTP status of the last answer on its standard error (with -s curl writes
// nothing else there). curl inherits no descriptor of ours but these and
// dies with this process: its half-done work is worthless once nobody reads
// it. Its process id, 0 when it could not be started.
pid_t start_curl(const char* url, int timeout_ms, long long max_bytes, bool json, int fd, int status_fd) {
  const UpdateUrlKind kind = update_url_kind(url);
  if (kind == kUpdateUrlRefused) return 0;
  const char* path = std::getenv("PATH");
  char curl[1024];
  if (!platform_find_program("curl", path && *path ? path : "/usr/bin:/bin", curl, sizeof curl)) return 0;
  const int seconds = std::max(1, (timeout_ms - kCurlGraceMs) / 1000);
  std::vector<std::string> args = curl_args(url, kind, seconds, max_bytes, json);
  args[0] = curl;
  if (status_fd >= 0) args.insert(args.end() - 2, {"--write-out", "%{stderr}%{response_code}"});
  std::vector<const char*> argv;
  for (const std::string& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  PlatformSpawn spawn{argv.data(), nullptr, nullptr, fd, status_fd, true, false};
  spawn.close_other_fds = true;
  spawn.die_with_parent = true;
  pid_t pid;
  return platform_spawn(&spawn, &pid) == 0 ? pid : 0;
}

void stop_curl(pid_t* pid) {
  if (*pid <= 0) return;
  ::kill(*pid, SIGKILL);
  platform_wait(*pid);
  *pid = 0;
}

// curl's exit code once it has ended: -1 while it runs, -2 after a signal
// or when it cannot be waited for.
int reap_curl(pid_t* pid) {
  int status = 0;
  const pid_t got = ::waitpid(*pid, &status, WNOHANG);
  if (got == 0 || (got < 0 && errno == EINTR)) return -1;
  *pid = 0;
  if (got < 0) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// The HTTP status curl wrote into the memory file `fd`; 0 when none.
int http_status_of(int fd) {
  char text[8] = "";
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  return std::atoi(text);
}

// One sentence for a download of the release `r` that is not of the size the
// release publishes: `bytes` came (more than that when `longer`). The way
// cut it short or added to it; the release itself says nothing by it.
std::string length_failure(const UpdateRelease* r, uint64_t bytes, bool longer) {
  const std::string size = std::to_string(r->package_size);
  return (longer ? "the download failed: it is longer than the " + size + " bytes published for the package"
                 : "the download failed: it was cut short on the way (" + std::to_string(bytes) + " of " + size +
                       " bytes came)") +
         "; the update is offered again at the next start";
}

// One sentence for a download curl ended with `code` (not 0).
std::string download_failure(int code, int http_status) {
  if (code == 28) return "the download stalled: no data came for two minutes";
  if (code == 22 && http_status == 404)
    return "the release file was not found on the server (HTTP 404); the release may not be complete yet: try again "
           "later";
  if (code == 22 && http_status > 0)
    return "the server refused the download (HTTP " + std::to_string(http_status) + "); try again later";
  if (code == 6 || code == 7)
    return "the server cannot be reached (curl exit " + std::to_string(code) + "); check the connection";
  if (code < 0) return "the download ended abnormally";
  return "the download failed (curl exit " + std::to_string(code) + ")";
}

// ---- The installer ---------------------------------------------------------------

bool kept_by_player(const fs::path& relative) {
  for (const fs::path& element : relative) {
    const std::string e = element.string();
    for (const char* folder : kKeptFolders)
      if (str_ieq(e.c_str(), folder)) return true;
  }
  const std::string name = relative.filename().string();
  for (const char* kept : kKeptNames)
    if (str_ieq(name.c_str(), kept)) return true;
  for (const char* ext : kKeptExtensions) {
    const size_t n = std::strlen(ext);
    if (name.size() > n && str_ieq(name.c_str() + name.size() - n, ext)) return true;
  }
  return false;
}

// A new file of `text` that did not exist before (O_EXCL), with `mode`.
bool write_new_file(const fs::path& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  size_t done = 0;
  int error = 0;  // the first failure's, left in errno
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;  // a write of nothing: the file can grow no more
      break;
    }
    done += size_t(n);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  errno = error;
  return error == 0;
}

// The files of the unpacked package to install, one relative path a line:
// everything but the player's own files. Refuses an empty package for good
// (`lasting`), as every download of it meets the same; and a file whose
// place in the install is a folder, or whose folder is a file there, for
// now: the player's tree is in the way, which the player may change.
bool list_package(const fs::path& package, const fs::path& root, std::string* list, std::string* why,
                  bool* lasting) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(package, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path relative = it->path().lexically_relative(package);
    if (kept_by_player(relative)) continue;
    const fs::path target = root / relative;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *why = "the update would replace the folder " + relative.string();
      return false;
    }
    for (fs::path folder = relative.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      if (::stat((root / folder).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        *why = "the update would replace the file " + folder.string();
        return false;
      }
    }
    *list += relative.string();
    *list += '\n';
  }
  if (ec) {
    *why = "the unpacked update cannot be read: " + ec.message();
    return false;
  }
  if (list->empty()) {
    *why = "the update package is empty";
    *lasting = true;
    return false;
  }
  return true;
}

// Whether every file entry decodes to the bytes its CRC-32 names, writing
// nothing.
bool entries_decode(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries) {
  const ZipWriteFn discard = [](void*, const uint8_t*, size_t) { return true; };
  for (const ZipEntry& e : entries)
    if (!e.is_directory && !zip_read_entry(archive, e, discard, nullptr, nullptr)) return false;
  return true;
}

// Unpacks the archive's first folder (the package) into `work`/pkg.
// `lasting` is set when the archive itself is at fault: its bytes are the
// published ones, so every download of it would fail the same way.
bool unpack(const fs::path& zip, const fs::path& work, std::string* why, bool* lasting) {
  std::vector<uint8_t> archive;
  std::vector<ZipEntry> entries;
  if (!zip_read_archive_file(zip, &archive, why)) return false;
  if (!zip_read_directory(archive, &entries, why)) {
    *lasting = true;
    return false;
  }
  std::string first;
  for (const ZipEntry& e : entries) {
    const size_t slash = e.name.find('/');
    if (slash != std::string::npos || e.is_directory) {
      first = e.name.substr(0, slash);
      break;
    }
  }
  if (first.empty()) {
    *why = "the update package is empty";
    *lasting = true;
    return false;
  }
  std::vector<ZipEntry> package;
  for (const ZipEntry& e : entries) {
    // "pkg/../x" reads as "x": an entry that had to climb is not where the
    // archive says it is, and the package is not trusted with the others.
    if (e.climbed) {
      *why = "the update package has an entry that leaves its folder: " + e.stored;
      *lasting = true;
      return false;
    }
  }
  for (const ZipEntry& e : entries)
    if (e.name.size() > first.size() && e.name.compare(0, first.size(), first) == 0 && e.name[first.size()] == '/')
      package.push_back(e);
  if (!zip_extract_to_staging(archive, package, work / "x", why)) {
    // A full disk is the player's to fix; an entry that does not decode is
    // the package's.
    *lasting = !entries_decode(archive, package);
    return false;
  }
  // Programs keep the execute bits the archive gives them.
  std::error_code ec;
  for (const ZipEntry& e : package)
    if (!e.is_directory) fs::permissions(work / "x" / e.name, fs::perms((e.unix_mode & 0111) ? 0755 : 0644), ec);
  fs::rename(work / "x" / first, work / "pkg", ec);
  if (ec) {
    *why = "the unpacked update cannot be moved: " + ec.message();
    return false;
  }
  return true;
}

bool present(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::string first_line_of(const fs::path& p) {
  uint64_t size = 0;
  FileReadStatus status;
  char* text = read_user_file(p.c_str(), &size, &status);
  if (!text) return std::string();
  std::string line(text, size_t(size));
  std::free(text);
  const size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

// The version a copy or a package names in its corvelquin/version.txt;
// empty when it names none.
std::string listed_version(const fs::path& folder) {
  std::string listed = first_line_of(folder / kPackageVersionFile);
  while (!listed.empty() && (listed.back() == ' ' || listed.back() == '\t')) listed.pop_back();
  return listed;
}

// The versions the file `path` carries in its bytes: each kVersionMarker
// followed by a version and a NUL. False when it cannot be read.
bool carried_versions(const fs::path& path, std::vector<std::string>* found) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  const size_t size = size_t(st.st_size);
  void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const char* bytes = static_cast<const char*>(map);
  const size_t marker = sizeof kVersionMarker - 1;
  for (size_t at = 0; size >= marker && at <= size - marker;) {
    const void* hit = ::memmem(bytes + at, size - at, kVersionMarker, marker);
    if (!hit) break;
    const size_t from = size_t(static_cast<const char*>(hit) - bytes) + marker;
    size_t end = from;
    while (end < size && end - from < kUpdateTagSize && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.'))
      end++;
    if (end < size && end > from && bytes[end] == '\0') found->emplace_back(bytes + from, end - from);
    at = from;
  }
  if (map) ::munmap(map, size);
  return true;
}

// Whether the unpacked package `pkg` is the version its release `tag`
// names: a package labelled with another version would install, start as
// the old one and be offered again at every start. The package says its
// version in its program and in corvelquin/version.txt; it must say it
// somewhere, and everywhere the same. `lasting` is set when it is not (not
// when its program cannot be read).
bool package_is_release(const fs::path& pkg, const char* tag, std::string* why, bool* lasting) {
  std::vector<std::string> versions;
  if (present(pkg / kPackageProgram) && !carried_versions(pkg / kPackageProgram, &versions)) {
    *why = std::string("the update's ") + kPackageProgram + " cannot be read";
    return false;
  }
  const std::string listed = listed_version(pkg);
  if (!listed.empty()) versions.push_back(listed);
  if (versions.empty()) {
    *why = std::string("the update package does not say which version it is (its release says ") + tag + ")";
    *lasting = true;
    return false;
  }
  UpdateVersion want{}, have{};
  update_version_parse(tag, &want);
  for (const std::string& v : versions) {
    if (!update_version_parse(v.c_str(), &have) || update_version_compare(&have, &want) != 0) {
      *why = "the update package is version " + v + ", not " + tag + " as its release says";
      *lasting = true;
      return false;
    }
  }
  return true;
}

// Everything after the download of the published bytes up to starting the
// script: the package unpacked, checked, listed. The work folder is the
// caller's to remove on failure; `step` says which step failed. `lasting` is
// set when the package was refused for what it says itself (its version,
// its entries, its entry program, its archive directory), which a new
// download of the same release meets again. Not when the player's install
// tree is in the way, nor when this machine failed (a read error, a full
// disk).
bool prepare(const fs::path& root, const fs::path& work, const UpdateRelease* r, std::string* why, bool* lasting,
             UpdateStep* step) {
  *lasting = false;
  const fs::path zip = work / "package.zip";
  *step = kUpdateStepUnpack;
  if (!unpack(zip, work, why, lasting)) return false;
  std::error_code ec;
  fs::remove(zip, ec);

  *step = kUpdateStepCheck;
  const fs::path entry = work / "pkg" / kUpdateEntryProgram;
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = std::string("the update package has no ") + kUpdateEntryProgram;
    *lasting = true;
    return false;
  }
  ::chmod(entry.c_str(), 0755);
  if (!package_is_release(work / "pkg", r->tag, why, lasting)) return false;

  std::string list;
  if (!list_package(work / "pkg", root, &list, why, lasting)) return false;
  *step = kUpdateStepStart;
  const bool source = ::lstat((work / "pkg" / kSourceMarker).c_str(), &st) == 0;
  // The script checks that it read the whole list against this count: a
  // list that opens and then fails to read ends its loops as its end would.
  const std::string count = std::to_string(std::count(list.begin(), list.end(), '\n')) + "\n";
  if (!write_new_file(work / "files", list, 0600) || !write_new_file(work / "files.count", count, 0600) ||
      !write_new_file(work / "update.sh", kUpdateSwapScript, 0700) ||
      !write_new_file(work / "version", std::string(r->tag) + "\n", 0600) ||
      (source && !write_new_file(work / "rebuild", "", 0600))) {
    *why = std::string("cannot write the updater's files: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void update_settings_read(const char* path, UpdateSettings* out) {
  out->check_on_start = 1;
  copy_setting(out->release_info_url, sizeof out->release_info_url, kUpdateDefaultReleaseInfoUrl);
  copy_setting(out->package_prefix, sizeof out->package_prefix, kUpdateDefaultPackagePrefix);
  out->refused_release[0] = '\0';
  out->mismatched_download[0] = '\0';
  copy_setting(out->path, sizeof out->path, path && std::strlen(path) < sizeof out->path ? path : "");
  uint64_t size = 0;
  FileReadStatus status;
  char* text = path ? read_user_file(path, &size, &status) : nullptr;
  if (!text) return;
  bool in_section = false;
  for (char* cursor = text; cursor;) {
    char* line = str_next_line(&cursor);
    if (!line || !*line) continue;
    if (line[0] == '[') {
      in_section = is_update_section(line);
      continue;
    }
    char* value = in_section ? split_key_value(line) : nullptr;
    if (!value) continue;
    if (str_ieq(line, "CheckOnStart")) {
      char* end = nullptr;
      const long v = std::strtol(value, &end, 10);
      out->check_on_start = end != value && *end == '\0' ? v != 0 : 1;
    } else if (str_ieq(line, "ReleaseInfoUrl") && *value) {
      copy_setting(out->release_info_url, sizeof out->release_info_url, value);
    } else if (str_ieq(line, "PackageUrlPrefix") && *value) {
      copy_setting(out->package_prefix, sizeof out->package_prefix, value);
    } else if (str_ieq(line, "RefusedRelease") && std::strlen(value) < sizeof out->refused_release) {
      copy_setting(out->refused_release, sizeof out->refused_release, value);
    } else if (str_ieq(line, "MismatchedDownload") && std::strlen(value) < sizeof out->mismatched_download) {
      copy_setting(out->mismatched_download, sizeof out->mismatched_download, value);
    }
  }
  std::free(text);
}

bool update_settings_write_check(const char* path, int on) {
  return settings_write_key(path, "CheckOnStart", on ? "1" : "0");
}

int update_get_check_on_start(void) {
  char path[1024];
  if (!path_in_exe_dir(kUpdateIniName, path, sizeof path)) return 1;
  UpdateSettings s;
  update_settings_read(path, &s);
  return s.check_on_start;
}

void update_set_check_on_start(int on) {
  char path[1024];
  if (!path_in_exe_dir(kUpdateIniName, path, sizeof path) || !update_settings_write_check(path, on))
    host_say(stderr, "[update] cannot write %s\n", kUpdateIniName);
}

bool update_find_release_folder(const char* exe_path, char* out, size_t size, bool* dev_checkout) {
  if (!has_text(exe_path)) return false;
  fs::path folder = fs::path(exe_path).parent_path();
  for (int up = 0; up < 3 && !folder.empty(); up++, folder = folder.parent_path()) {
    struct stat st;
    const bool identity = ::stat((folder / "rom_identity.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (identity && ::lstat((folder / "corvelquin").c_str(), &st) == 0) {
      const std::string text = folder.string();
      if (text.size() >= size) return false;
      std::snprintf(out, size, "%s", text.c_str());
      if (dev_checkout) *dev_checkout = ::lstat((folder / ".git").c_str(), &st) == 0;
      return true;
    }
    if (folder == folder.root_path()) break;
  }
  return false;
}

bool update_copy_updates(const char* exe_path, char* root, size_t size) {
  char exe[1024], found[1024];
  if (!exe_path) exe_path = exe_module_path(exe, sizeof exe) ? exe : nullptr;
  bool checkout = false;
  if (!exe_path || !update_find_release_folder(exe_path, found, sizeof found, &checkout) || checkout) return false;
  if (!root) return true;
  if (std::strlen(found) >= size) return false;
  std::snprintf(root, size, "%s", found);
  return true;
}

// ---- The release service's answer ---------------------------------------------

bool update_query_begin(const UpdateSettings* settings, int timeout_ms, UpdateQuery* q, const char** why) {
  *q = UpdateQuery{0, -1, 0};
  if (update_url_kind(settings->release_info_url) == kUpdateUrlRefused) {
    if (why) *why = "the release service's address setting is not a usable address";
    return false;
  }
  // The answer never has a name: a memory file that only this process and
  // curl hold.
  q->fd = memfd_create("fwk-latest-release", MFD_CLOEXEC);
  if (q->fd < 0) {
    if (why) *why = "no memory file for the answer";
    return false;
  }
  const int timeout = timeout_ms > 0 ? timeout_ms : kUpdateQueryTimeoutMs;
  q->pid = start_curl(settings->release_info_url, timeout, (long long)kUpdateAnswerMax + 1, true, q->fd, -1);
  q->deadline_ms = platform_monotonic_ms() + uint64_t(timeout);
  if (q->pid <= 0) {
    ::close(q->fd);
    q->fd = -1;
    if (why) *why = "curl cannot be started";
    return false;
  }
  return true;
}

void update_query_cancel(UpdateQuery* q) {
  stop_curl(&q->pid);
  if (q->fd >= 0) ::close(q->fd);
  q->fd = -1;
}

int update_query_poll(UpdateQuery* q, int wait_ms, const UpdateSettings* settings, UpdateRelease* out,
                      const char** why) {
  if (q->fd < 0) {
    if (why) *why = "no question was asked";
    return kUpdateQueryNoAnswer;
  }
  const uint64_t until = platform_monotonic_ms() + uint64_t(std::max(0, wait_ms));
  int code = reap_curl(&q->pid);
  while (code == -1 && platform_monotonic_ms() < std::min(until, q->deadline_ms)) {
    ::usleep(10000);
    code = reap_curl(&q->pid);
  }
  if (code == -1 && platform_monotonic_ms() < q->deadline_ms) return kUpdateQueryPending;
  if (code == -1) stop_curl(&q->pid);  // too late
  std::string answer;
  if (code == 0) {
    answer.resize(kUpdateAnswerMax);
    ssize_t n = 0;
    size_t got = 0;
    while (got < answer.size() && (n = pread(q->fd, answer.data() + got, answer.size() - got, off_t(got))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got += size_t(n);
    }
    answer.resize(got);
  }
  update_query_cancel(q);
  if (code != 0) {
    if (why) *why = "the release service did not answer";
    return kUpdateQueryNoAnswer;
  }
  const char* refused = update_parse_release(answer.data(), answer.size(), settings->package_prefix, out);
  if (refused) {
    if (why) *why = refused;
    return kUpdateQueryRefused;
  }
  return kUpdateQueryOk;
}

UpdateQueryResult update_query_latest(const UpdateSettings* settings, int timeout_ms, UpdateRelease* out,
                                      const char** why) {
  UpdateQuery q;
  if (!update_query_begin(settings, timeout_ms, &q, why))
    return update_url_kind(settings->release_info_url) == kUpdateUrlRefused ? kUpdateQueryRefused
                                                                              : kUpdateQueryNoAnswer;
  int result;
  while ((result = update_query_poll(&q, 1000, settings, out, why)) == kUpdateQueryPending) {
  }
  return UpdateQueryResult(result);
}

// ---- The download ---------------------------------------------------------------

namespace {

void close_fd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Stops everything the download holds and removes its work folder.
void download_drop(UpdateDownload* d) {
  stop_curl(&d->curl);
  close_fd(&d->from_curl);
  close_fd(&d->file_fd);
  close_fd(&d->status_fd);
  if (d->work[0]) {
    std::error_code ec;
    fs::remove_all(d->work, ec);
    d->work[0] = '\0';
  }
  platform_unlock_dir(d->lock_fd);
  d->lock_fd = -1;
}

// Defined with the work folders left behind, below.
std::vector<fs::path> work_folders(const char* root, const char* prefix = kWorkPrefix);
bool install_under_way(const char* root);

UpdateDownloadState download_failed(UpdateDownload* d, char* why, size_t why_size, const std::string& reason) {
  download_drop(d);
  say(why, why_size, reason);
  return kUpdateDownloadFailed;
}

// A download whose bytes (digest `received`) are not the published ones.
// Once, they say nothing of the release: the way may have cut them short, a
// stale file may lie at its address, and a new download may bring the right
// ones; their digest is remembered in update.ini. The same bytes again under
// the same published digest are the release's own package, which does not
// match what its release says: true then. Nothing that came says nothing.
bool mismatch_lasts(const UpdateDownload* d, const uint8_t received[32]) {
  if (d->bytes == 0) return false;
  const std::string seen = mismatch_text(&d->release, received);
  UpdateSettings now;
  update_settings_read(d->settings_path, &now);
  if (seen == now.mismatched_download) return true;
  if (!settings_write_key(d->settings_path, "MismatchedDownload", seen))
    host_say(stdout, "[update] the mismatched download cannot be noted in %s\n", d->settings_path);
  return false;
}

}  // namespace

bool update_copy_holds(const char* root, const UpdateVersion* version) {
  if (!has_text(root) || !version) return false;
  UpdateVersion have{};
  return update_version_parse(listed_version(root).c_str(), &have) && update_version_compare(&have, version) >= 0;
}

bool update_download_begin(const char* root, const UpdateRelease* release, const UpdateSettings* settings,
                           UpdateDownload* d, char* why, size_t why_size, UpdateStep* step) {
  if (step) *step = kUpdateStepDownload;
  *d = UpdateDownload{};
  d->from_curl = d->file_fd = d->lock_fd = d->status_fd = -1;
  if (!has_text(root) || root[0] != '/' || std::strlen(root) >= sizeof d->root || !release) {
    say(why, why_size, "the release folder is not known");
    return false;
  }
  // The version reaches the script and a folder name: it must be the plain
  // numbers update_parse_release checked.
  if (!update_version_parse(release->tag, nullptr)) {
    say(why, why_size, "the release's version is not a version number");
    return false;
  }
  if (!settings || !str_after_prefix(release->package_url, settings->package_prefix) ||
      update_url_kind(release->package_url) == kUpdateUrlRefused) {
    say(why, why_size, "the package is not offered under the project's own release address");
    return false;
  }
  // One install of a copy at a time: the other one's script would find
  // this version in place, or install it over that one's, after a download
  // for nothing.
  if (install_under_way(root)) {
    say(why, why_size, "an update of this copy is under way already, from another window of the game");
    if (step) *step = kUpdateStepOtherWindow;
    return false;
  }
  // Installed while this game ran (another window said Yes first): a
  // download would bring what is in place, and its install would change
  // nothing but start the game a second time.
  if (update_copy_holds(root, &release->version)) {
    say(why, why_size, std::string("Fablewick Recomp ") + release->tag +
                           " is in this copy already: another window of the game installed it. It plays from the "
                           "game's next start");
    if (step) *step = kUpdateStepOtherWindow;
    return false;
  }
  std::snprintf(d->root, sizeof d->root, "%s", root);
  std::snprintf(d->settings_path, sizeof d->settings_path, "%s", settings->path);
  d->release = *release;
  std::string pattern = std::string(root) + "/" + kWorkPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {  // mode 0700: this user's alone
    say(why, why_size, std::string("cannot create a work folder in ") + root + ": " + std::strerror(errno));
    return false;
  }
  std::snprintf(d->work, sizeof d->work, "%s", pattern.c_str());
  // Held from before the first byte to this process's exit, then by the
  // script: a start of the game meanwhile leaves the folder alone.
  d->lock_fd = platform_lock_dir(d->work, true, false);
  const fs::path zip = fs::path(d->work) / "package.zip";
  d->file_fd = ::open(zip.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  int pipe_fds[2] = {-1, -1};
  std::string reason;
  if (d->lock_fd < 0) reason = "cannot lock the work folder";
  else if (d->file_fd < 0) reason = "cannot create the download file: " + std::string(std::strerror(errno));
  else if ((d->status_fd = memfd_create("fwk-download-status", MFD_CLOEXEC)) < 0)
    reason = "no memory file for the download's status";
  else if (pipe2(pipe_fds, O_CLOEXEC) != 0) reason = "cannot create a pipe for the download";
  if (reason.empty()) {
    d->from_curl = pipe_fds[0];
    // A package of a published size stops as soon as it is known to be
    // longer (curl refuses an answer that announces more).
    const uint64_t most = release->package_size_known ? std::clamp<uint64_t>(release->package_size, 1, kZipSizeLimit)
                                                      : kZipSizeLimit;
    d->curl = start_curl(release->package_url, kDownloadSeconds * 1000 + kCurlGraceMs, (long long)most, false,
                         pipe_fds[1], d->status_fd);
    ::close(pipe_fds[1]);
    if (d->curl <= 0) reason = "curl cannot be started";
  }
  if (!reason.empty()) {
    download_drop(d);
    say(why, why_size, reason);
    return false;
  }
  host_say(stdout, "[update] downloading %s\n", release->package_url);
  sha256_stream_init(&d->sha);
  d->started_ms = d->last_data_ms = platform_monotonic_ms();
  d->deadline_ms = d->started_ms + uint64_t(kDownloadSeconds) * 1000u + uint64_t(kCurlGraceMs);
  return true;
}

UpdateDownloadState update_download_step(UpdateDownload* d, int wait_ms, char* why, size_t why_size) {
  if (d->from_curl < 0) return download_failed(d, why, why_size, "the download is not running");
  const uint64_t until = platform_monotonic_ms() + uint64_t(std::max(0, wait_ms));
  uint8_t chunk[65536];
  for (;;) {
    const uint64_t now = platform_monotonic_ms();
    if (now >= d->deadline_ms) return download_failed(d, why, why_size, "the download took too long");
    pollfd p{d->from_curl, POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<uint64_t>(until > now ? until - now : 0, 100)));
    if (ready < 0 && errno != EINTR) return download_failed(d, why, why_size, "the download cannot be read");
    if (ready > 0) {
      const ssize_t n = ::read(d->from_curl, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return download_failed(d, why, why_size, "the download cannot be read");
      if (n == 0) break;  // curl is done
      size_t done = 0;
      while (done < size_t(n)) {
        const ssize_t w = ::write(d->file_fd, chunk + done, size_t(n) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          return download_failed(d, why, why_size,
                                 "the download cannot be stored: " + std::string(std::strerror(errno)));
        done += size_t(w);
      }
      sha256_stream_update(&d->sha, chunk, size_t(n));
      d->bytes += uint64_t(n);
      d->last_data_ms = platform_monotonic_ms();
      // An answer that announced no length goes on past the published size.
      if (d->release.package_size_known && d->bytes > d->release.package_size)
        return download_failed(d, why, why_size, length_failure(&d->release, d->bytes, true));
      continue;
    }
    if (platform_monotonic_ms() >= until) return kUpdateDownloadRunning;
  }
  close_fd(&d->from_curl);
  const int code = platform_wait(d->curl);  // -1 after a signal, or when it cannot be waited for
  d->curl = 0;
  // curl exit 63: the answer announced more than the published size (the
  // limit curl was given, unless that is more than any package may be).
  if (code == 63 && d->release.package_size_known && d->release.package_size <= kZipSizeLimit)
    return download_failed(d, why, why_size, length_failure(&d->release, d->bytes, true));
  if (code != 0) return download_failed(d, why, why_size, download_failure(code, http_status_of(d->status_fd)));
  // A close-delimited answer cut short ends as a whole one does.
  if (d->release.package_size_known && d->bytes != d->release.package_size)
    return download_failed(d, why, why_size, length_failure(&d->release, d->bytes, false));
  const bool synced = ::fsync(d->file_fd) == 0;
  const int sync_error = errno;
  const bool closed = ::close(d->file_fd) == 0;
  d->file_fd = -1;
  if (!synced || !closed)
    return download_failed(d, why, why_size,
                           "the download cannot be stored: " + std::string(std::strerror(synced ? errno : sync_error)));
  return kUpdateDownloadDone;
}

void update_download_cancel(UpdateDownload* d) {
  download_drop(d);
  host_say(stdout, "[update] download cancelled\n");
}

bool update_download_install(UpdateDownload* d, UpdateInstaller* out, char* why, size_t why_size,
                             UpdateStep* step) {
  if (step) *step = kUpdateStepDownload;
  if (!d->work[0] || d->curl > 0 || d->from_curl >= 0) {
    say(why, why_size, "the download is not complete");
    return false;
  }
  const fs::path work = d->work;
  uint8_t digest[32];
  sha256_stream_finish(&d->sha, digest);
  std::string reason, note;
  bool lasting = false, ok = false;
  UpdateStep failed = kUpdateStepDownload;
  if (std::memcmp(digest, d->release.package_sha256, 32) != 0) {
    if (!mismatch_lasts(d, digest)) {
      // Of the published size (when there is one), it was not cut short.
      reason = std::string("the download failed: what came does not match its published SHA-256 (") +
               (d->release.package_size_known ? "changed on the way, or another file of that size lies at its address"
                                              : "cut short on the way, or another file lies at its address") +
               "); the update is offered again at the next start";
    } else {
      failed = kUpdateStepCheck;
      reason = std::string("the package published for ") + d->release.tag +
               " does not match the SHA-256 published with it: two downloads brought the same other bytes";
      lasting = true;
      note = mismatch_text(&d->release, digest);
    }
  } else {
    // The published bytes came: whatever went wrong before is over.
    UpdateSettings now;
    update_settings_read(d->settings_path, &now);
    if (now.mismatched_download[0] && !settings_write_keys(d->settings_path, {{"MismatchedDownload", nullptr}}))
      host_say(stdout, "[update] the earlier mismatch cannot be removed from %s\n", d->settings_path);
    ok = prepare(d->root, work, &d->release, &reason, &lasting, &failed);
    if (lasting) note = refused_text(&d->release);
  }
  // Refused for what the package is: every start would offer it again and
  // each Yes download it whole to refuse it again. Remembered, it is not
  // offered until another release comes; said only where it was remembered.
  if (!ok && lasting) {
    if (settings_write_keys(d->settings_path, {{"RefusedRelease", &note}, {"MismatchedDownload", nullptr}}))
      reason += std::string(". Fablewick Recomp ") + d->release.tag + " will not be offered again; the next release "
                "will be";
    else
      host_say(stdout, "[update] the refused release cannot be noted in %s\n", d->settings_path);
  }

  int hold[2] = {-1, -1};
  pid_t pid = 0;
  if (ok && pipe2(hold, O_CLOEXEC) != 0) {
    reason = "cannot create a pipe for the updater";
    ok = false;
  }
  if (ok) {
    const std::string script = (work / "update.sh").string(), self = std::to_string(getpid());
    const char* argv[] = {"/bin/sh", script.c_str(), d->root, work.c_str(), self.c_str(), d->release.tag, nullptr};
    // Its own session, so it outlives this process; its standard input is
    // the pipe this process holds until it exits; its descriptor 3 the
    // work folder's lock, which it keeps after this process has gone.
    // It inherits no other descriptor of ours (a window, a socket, the log).
    PlatformSpawn spawn{argv, nullptr, d->root, -1, -1, false, true};
    spawn.stdin_fd = hold[0];
    spawn.fd3 = d->lock_fd;
    spawn.close_other_fds = true;
    ok = platform_spawn(&spawn, &pid) == 0;
    ::close(hold[0]);
    if (!ok) {
      ::close(hold[1]);
      reason = "cannot start /bin/sh";
    }
  }
  if (!ok) {
    download_drop(d);
    say(why, why_size, reason);
    if (step) *step = failed;
    return false;
  }
  platform_unlock_dir(d->lock_fd);  // the script's copy holds it now
  d->lock_fd = -1;
  d->work[0] = '\0';
  out->pid = pid;
  out->hold_fd = hold[1];
  return true;
}

bool update_start_installer(const char* root, const UpdateRelease* release, const UpdateSettings* settings,
                            UpdateInstaller* out, char* why, size_t why_size, UpdateStep* step) {
  if (step) *step = kUpdateStepDownload;
  if (!out) {
    say(why, why_size, "the release folder is not known");
    return false;
  }
  UpdateDownload d;
  if (!update_download_begin(root, release, settings, &d, why, why_size, step)) return false;
  UpdateDownloadState state;
  while ((state = update_download_step(&d, 1000, why, why_size)) == kUpdateDownloadRunning) {
  }
  return state == kUpdateDownloadDone && update_download_install(&d, out, why, why_size, step);
}

// ---- Work folders left behind ---------------------------------------------------

namespace {

// Removes a folder with all it holds; false when it is still there.
bool remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  return !present(folder);
}

// Runs the swap script on an install that was cut short, holding the lock
// `lock_fd`; its exit status, -1 when it could not run. Its progress lines
// go to `progress` (also every 100 ms while none comes), the rest of what it
// says to standard output.
int resume_install(const fs::path& root, const fs::path& work, const std::string& version, int lock_fd,
                   UpdateRecoverProgressFn progress, void* ctx) {
  const fs::path script = work / "resume.sh";
  std::error_code ec;
  fs::remove(script, ec);
  int out[2];
  if (!write_new_file(script, kUpdateSwapScript, 0700) || pipe2(out, O_CLOEXEC) != 0) return -1;
  const std::string root_text = root.string(), work_text = work.string(), script_text = script.string();
  const char* argv[] = {"/bin/sh", script_text.c_str(), root_text.c_str(), work_text.c_str(), "resume",
                        version.c_str(), nullptr};
  PlatformSpawn spawn{argv, nullptr, root_text.c_str(), out[1], -1, true, false};
  spawn.fd3 = lock_fd;
  spawn.close_other_fds = true;
  pid_t pid;
  const int err = platform_spawn(&spawn, &pid);
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    return -1;
  }
  std::string pending;
  char phase[16] = "starting";
  int done = 0, total = 0;
  for (;;) {
    if (progress) progress(ctx, version.c_str(), phase, done, total);
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(chunk, size_t(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      char step[16];
      int a = 0, b = 0;
      if (std::sscanf(line.c_str(), "progress %15s %d %d", step, &a, &b) == 3) {
        std::snprintf(phase, sizeof phase, "%s", step);
        done = a;
        total = b;
      } else {
        host_say(stdout, "[update] %s\n", line.c_str());
      }
    }
  }
  ::close(out[0]);
  return platform_wait(pid);
}

}  // namespace

namespace {

// The folders named `prefix`XXXXXX in the release folder `root`.
std::vector<fs::path> work_folders(const char* root, const char* prefix) {
  std::vector<fs::path> works;
  std::error_code ec;
  if (!has_text(root)) return works;
  for (const auto& e : fs::directory_iterator(root, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && e.is_directory(ec) && !e.is_symlink(ec)) works.push_back(e.path());
  }
  return works;
}

bool install_begun(const fs::path& work) { return present(work / "begun") || present(work / "committed"); }

// The script marks a work folder over before it renames it for removal:
// its install is done or undone, and what is left is no journal.
bool install_over(const fs::path& work) { return present(work / "over"); }

// Whether someone holds the lock on a work folder now (a look at it, taken
// and let go at once).
bool held_by_another(const fs::path& work) {
  const int lock = platform_lock_dir(work.c_str(), true, false);
  platform_unlock_dir(lock);
  return lock < 0;
}

// Whether an install of the copy in `root` waits for its game to close, or
// runs: a work folder that holds its list, is not over, and is locked.
bool install_under_way(const char* root) {
  for (const fs::path& work : work_folders(root))
    if (present(work / "files") && !install_over(work) && held_by_another(work)) return true;
  return false;
}

// Removes what is left of a work folder marked over. Its journal's marks
// go first: a removal cut short never leaves a journal without its mark.
bool remove_over(const fs::path& work) {
  std::error_code ec;
  for (const char* mark : {"begun", "committed", "placed"}) fs::remove(work / mark, ec);
  return !install_begun(work) && remove_folder(work);
}

// Removes the save backups an install's copy left when it was killed during
// the copy: save-backups/<date>_before_<version>.incomplete. The script copies
// under that name and gives a copy its own name only once it is whole, so
// such a folder holds nothing the player may need; nobody is told of it.
// Called only under the copy's lock (the release folder's), which an
// install holds from before its copy of the saves to its end.
void remove_cut_short_backups(const fs::path& root) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root / "save-backups", ec)) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".incomplete") || name.find("_before_") == std::string::npos || !e.is_directory(ec) ||
        e.is_symlink(ec))
      continue;
    if (remove_folder(e.path()))
      host_say(stdout, "[update] removed the save backup %s, which an install cut short left incomplete\n",
               name.c_str());
    else
      host_say(stdout, "[update] the incomplete save backup %s cannot be removed\n", e.path().c_str());
  }
}

// Whether the folder holds anything.
bool holds_something(const fs::path& folder) {
  std::error_code ec;
  return fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

// The suffix that a work folder keeps when the script renames it.
std::string suffix_of(const fs::path& folder, const char* prefix) {
  return folder.filename().string().substr(std::strlen(prefix));
}

// Whether the start that restarted this process finished or undid the
// install of the work folder with this suffix (kFinishedVariable).
bool finished_before_restart(const std::string& suffix) {
  const char* list = std::getenv(kFinishedVariable);
  if (!has_text(list) || suffix.empty()) return false;
  const std::string all = std::string(",") + list + ",";
  return all.find("," + suffix + ",") != std::string::npos;
}

// The suffixes of the work folders whose install update_recover finished or
// undid, for the restart that follows.
std::string g_finished;

}  // namespace

bool update_recovery_pending(const char* root) {
  for (const fs::path& work : work_folders(root)) {
    if (!install_begun(work) || install_over(work) || finished_before_restart(suffix_of(work, kWorkPrefix)))
      continue;
    if (!held_by_another(work)) return true;
  }
  return false;
}

UpdateRecovery update_recover(const char* root, char* text, size_t size, UpdateRecoverProgressFn progress,
                              void* ctx) {
  if (text && size) text[0] = '\0';
  g_finished.clear();
  UpdateRecovery worst = kUpdateRecoveryNone;
  bool someone_works = false;  // a download or an install holds a work folder
  // What is left of an install that is over goes; one the script is still
  // removing (it holds the lock) is left to it. When a removal fails this
  // start says so once and goes on; the start before a restart said so
  // already.
  for (const fs::path& done : work_folders(root, kDonePrefix)) {
    const int lock = platform_lock_dir(done.c_str(), true, false);
    if (lock >= 0 && !remove_folder(done) && !finished_before_restart(suffix_of(done, kDonePrefix)))
      host_say(stdout, "[update] the folder %s left by a finished update cannot be removed; the game goes on\n",
               done.c_str());
    platform_unlock_dir(lock);
  }
  for (const fs::path& work : work_folders(root)) {
    // The start before a restart finished this install and its script could
    // not remove the folder (and said so): taking it up again would restart
    // the game again, at every start.
    if (finished_before_restart(suffix_of(work, kWorkPrefix))) continue;
    const int lock = platform_lock_dir(work.c_str(), true, false);
    if (lock < 0) someone_works = true;
    if (install_over(work)) {
      // Its install is over: the script said what became of it. What is
      // left goes, as a .fwk-done folder's does; one the script is still
      // removing is left to it.
      if (lock >= 0 && !remove_over(work))
        host_say(stdout, "[update] the folder %s left by a finished update cannot be removed; the game goes on\n",
                 work.c_str());
      platform_unlock_dir(lock);
      continue;
    }
    UpdateRecovery r;
    std::string version = first_line_of(work / "version");
    if (!update_version_parse(version.c_str(), nullptr)) version = "the new version";
    if (lock < 0) {
      // Someone works in it: a download of another running copy (left
      // alone), or the script with the install pending or running.
      if (!present(work / "files")) continue;
      r = kUpdateRecoveryBusy;
      say(text, size, kInstalling);
    } else if (!install_begun(work)) {
      // Nothing of the install was moved: a download or an install that
      // never began. Its files go.
      if (remove_folder(work))
        host_say(stdout, "[update] removed the unfinished update download %s\n", work.filename().c_str());
      else
        host_say(stdout, "[update] the unfinished update download %s cannot be removed\n", work.c_str());
      r = kUpdateRecoveryCleaned;
    } else {
      const int code = resume_install(root, work, version, lock, progress, ctx);
      host_say(stdout, "[update] an update to %s was cut short; finishing it: exit %d\n", version.c_str(), code);
      if (code == 0 || code == 1 || code == 3)
        g_finished += (g_finished.empty() ? "" : ",") + suffix_of(work, kWorkPrefix);
      char line[1536];
      if (code == 0 || code == 3) {
        r = kUpdateRecoveryCompleted;
        std::snprintf(line, sizeof line,
                      "The update to %s was interrupted last time. It has now been completed: the new version is "
                      "installed and starts now, and your saves and settings are kept.",
                      version.c_str());
      } else if (code == 1) {
        r = kUpdateRecoveryRolledBack;
        std::snprintf(line, sizeof line,
                      "The update to %s was interrupted last time and could not be completed. It has been undone: "
                      "the game is as it was before the update and starts now; the update is offered again later.",
                      version.c_str());
      } else {
        r = kUpdateRecoveryDamaged;
        // Only what is there is named: the files kept in old/, the copy of
        // the saves the install made.
        const std::string old = holds_something(work / "old")
                                    ? " The files it replaced are kept in " + (work / "old").string() + "."
                                    : std::string();
        const std::string backup = first_line_of(work / "backup");
        std::error_code ec;
        const std::string copy = !backup.empty() && fs::is_directory(backup, ec)
                                     ? " (a copy of your saves is in " + backup + ")"
                                     : std::string();
        std::snprintf(line, sizeof line,
                      "The update to %s was interrupted last time and could not be completed or undone.%s Start "
                      "the game again to retry; if this message comes back, unpack the release anew into a new "
                      "folder and copy your build/saves folder and settings into it%s.",
                      version.c_str(), old.c_str(), copy.c_str());
      }
      say(text, size, line);
    }
    platform_unlock_dir(lock);
    if (r > worst) worst = r;
  }
  if (!someone_works && has_text(root)) {
    const int copy = platform_lock_dir(root, true, false);
    if (copy >= 0) remove_cut_short_backups(root);
    platform_unlock_dir(copy);
  }
  // The copy is being replaced: that is what this start says, whatever
  // another folder's install came to.
  if (worst == kUpdateRecoveryBusy) say(text, size, kInstalling);
  return worst;
}

// ---- The check ------------------------------------------------------------------

extern const char kUpdateOfferCaption[] = "Fablewick Recomp - update available";
extern const char kUpdateWarningCaption[] = "Fablewick Recomp";

void update_refusal_text(UpdateStep step, const char* reason, char* text, size_t size) {
  const char* heading = kNotStarted;
  switch (step) {
    case kUpdateStepDownload: heading = "The update could not be downloaded. The game will run as is."; break;
    case kUpdateStepCheck: heading = "The update did not pass its check. The game will run as is."; break;
    case kUpdateStepUnpack: heading = "The update could not be unpacked. The game will run as is."; break;
    case kUpdateStepStart: break;
    case kUpdateStepOtherWindow: heading = "This window does not update the game. It runs as is."; break;
  }
  if (has_text(reason)) std::snprintf(text, size, "%s\n\nThe reason: %s.", heading, reason);
  else std::snprintf(text, size, "%s", heading);
}

void update_offer_text(const UpdateCheck* c, char* text, size_t size) {
  // A copy that holds the game's project updates to one: it is built after
  // the install. A released build starts as it is.
  struct stat st;
  const bool source = ::lstat((fs::path(c->root) / kSourceMarker).c_str(), &st) == 0;
  std::snprintf(text, size,
                "Fablewick Recomp %s is available (you have %s).\n\nUpdate now? The game closes, the update is "
                "downloaded and installed, %s\n\nYour in-game saves, save states and settings are kept, and a copy "
                "of your saves is made first in the save-backups folder.\n\nYou can turn this check off on the "
                "launcher's main screen (\"Check for updates on start\", next to \"Skip launcher on boot\").",
                c->latest.tag, c->installed,
                source ? "and the setup window opens: press Generate & rebuild there to build the new version."
                       : "and the new version starts.");
}

UpdateOutcome update_check_begin(const char* installed_version, const UpdateCheckHooks* hooks, UpdateCheck* c) {
  *c = UpdateCheck{};
  c->query = UpdateQuery{0, -1, 0};
  if (!update_version_parse(installed_version, &c->have) || std::strlen(installed_version) >= sizeof c->installed)
    return kUpdateSkipped;
  std::snprintf(c->installed, sizeof c->installed, "%s", installed_version);
  char exe[1024];
  const char* exe_path = hooks && hooks->exe_path ? hooks->exe_path : exe_module_path(exe, sizeof exe) ? exe : nullptr;
  if (!exe_path) return kUpdateSkipped;
  char* ini = path_replace_name(exe_path, kUpdateIniName);
  update_settings_read(ini, &c->settings);
  std::free(ini);
  if (!c->settings.check_on_start) return kUpdateSkipped;
  if (!update_copy_updates(exe_path, c->root, sizeof c->root)) return kUpdateSkipped;
  const int timeout = hooks && hooks->query_timeout_ms > 0 ? hooks->query_timeout_ms : kUpdateQueryTimeoutMs;
  const char* why = nullptr;
  if (!update_query_begin(&c->settings, timeout, &c->query, &why)) {
    host_say(stdout, "[update] release information refused: %s\n", why);
    return kUpdateNoRelease;
  }
  return kUpdatePending;
}

UpdateOutcome update_check_poll(UpdateCheck* c, int wait_ms) {
  const char* why = nullptr;
  switch (update_query_poll(&c->query, wait_ms, &c->settings, &c->latest, &why)) {
    case kUpdateQueryPending: return kUpdatePending;
    case kUpdateQueryOk: break;
    case kUpdateQueryNoAnswer:
      host_say(stdout, "[update] no release information (offline?)\n");
      return kUpdateNoRelease;
    default: host_say(stdout, "[update] release information refused: %s\n", why); return kUpdateNoRelease;
  }
  host_say(stdout, "[update] installed %s, latest %s\n", c->installed, c->latest.tag);
  if (update_version_compare(&c->have, &c->latest.version) >= 0) return kUpdateUpToDate;
  // Installed meanwhile, by another window of the game: this game is the
  // older one still running, and its next start plays the new one.
  if (update_copy_holds(c->root, &c->latest.version)) {
    host_say(stdout, "[update] %s is in this copy already (installed while this game ran); it plays from the next "
                     "start\n", c->latest.tag);
    return kUpdateUpToDate;
  }
  // A note in the first form may also be an older version's for a download
  // that did not match: it says no more than that the release was refused.
  const RefusalNote note = refusal_note(c->settings.refused_release, &c->latest);
  if (note != kNotRefused) {
    host_say(stdout, "[update] %s was refused before%s; it is not offered again\n", c->latest.tag,
             note == kRefusedForMismatch
                 ? " because its published package does not match the SHA-256 published with it"
                 : "");
    return kUpdateRefusedBefore;
  }
  return kUpdateAvailable;
}

UpdateOutcome update_check(const char* installed_version, const UpdateCheckHooks* hooks, UpdateInstaller* installer,
                           char* why, size_t why_size, UpdateStep* step) {
  UpdateCheck c;
  UpdateOutcome o = update_check_begin(installed_version, hooks, &c);
  while (o == kUpdatePending) o = update_check_poll(&c, 1000);
  if (o != kUpdateAvailable) return o;

  char text[1024];
  update_offer_text(&c, text, sizeof text);
  const int yes = hooks && hooks->ask ? hooks->ask(kUpdateOfferCaption, text) : host_question_box(kUpdateOfferCaption, text);
  if (!yes) return kUpdateDeclined;

  UpdateInstaller started{-1, -1};
  char reason[512];
  if (!update_start_installer(c.root, &c.latest, &c.settings, &started, reason, sizeof reason, step)) {
    host_say(stdout, "[update] the update was not started: %s\n", reason);
    say(why, why_size, reason);
    return kUpdateFailed;
  }
  if (installer) *installer = started;
  host_say(stdout, "[update] updater started for %s; exiting\n", c.latest.tag);
  return kUpdateStarted;
}

// ---- The title's start-up -------------------------------------------------------

namespace {
UpdateCheck g_check;
bool g_check_running = false;
}  // namespace

void update_start_up(const char* installed_version) {
  char exe[1024] = "", root[1024];
  const bool have_exe = exe_module_path(exe, sizeof exe);
  // An executable an install kept aside (in its work folder) is never a
  // game: every path it takes from its own folder points into that folder.
  if (have_exe && (std::strstr(exe, (std::string("/") + kWorkPrefix).c_str()) ||
                   std::strstr(exe, (std::string("/") + kDonePrefix).c_str()))) {
    host_say(stdout, "[update] %s lies in an update's work folder; it does not run from there\n", exe);
    std::exit(1);
  }
  // Started again by an install that failed, or by a start that undid one:
  // the player is told why (the script's sentences), and the update is
  // offered again at the next start, not now.
  bool later = has_text(std::getenv(kLaterVariable));
  const char* failed = std::getenv(kFailedVariable);
  if (has_text(failed)) {
    host_say(stdout, "[update] %s\n", failed);
    host_warning_box(kUpdateWarningCaption, failed);
    later = true;
  }
  unsetenv(kFailedVariable);
  // Kept for the program this session starts in its own place (a relaunch
  // from the launcher): "later" is the player's next start.
  if (later) setenv(kLaterVariable, "1", 1);
  if (have_exe && update_copy_updates(exe, root, sizeof root)) {
    char text[1536];
    const UpdateRecovery r = update_recover_at_start(root, text, sizeof text);
    if (text[0]) {
      host_say(stdout, "[update] %s\n", text);
      host_warning_box(kUpdateWarningCaption, text);
    }
    // The files of this copy are being replaced: it does not run on them.
    if (r == kUpdateRecoveryBusy) std::exit(0);
    // This process runs the executable as it was before the install was
    // finished or undone, which may have replaced it: the program now in
    // the release folder starts afresh in its place, with the same
    // arguments, told which installs are over: it restarts for none of them
    // again, even where their folders could not be removed.
    if (r == kUpdateRecoveryCompleted || r == kUpdateRecoveryRolledBack) {
      struct stat st;
      const std::string again =
          ::stat(exe, &st) == 0 ? std::string(exe) : (fs::path(root) / kUpdateEntryProgram).string();
      host_say(stdout, "[update] starting %s afresh\n", again.c_str());
      const char* before = std::getenv(kFinishedVariable);
      setenv(kFinishedVariable, (has_text(before) ? std::string(before) + "," + g_finished : g_finished).c_str(), 1);
      if (later || r == kUpdateRecoveryRolledBack) setenv(kLaterVariable, "1", 1);
      host_restart_afresh(again.c_str());
      host_say(stdout, "[update] %s cannot be started; start the game again\n", again.c_str());
      host_warning_box(kUpdateWarningCaption, "The game could not be started again after the update was put "
                                              "right. Start it again.");
      std::exit(1);
    }
    if (r == kUpdateRecoveryDamaged) std::exit(1);
  }
  // Meant for this process alone: a game it starts later checks afresh.
  unsetenv(kFinishedVariable);
  if (later) {
    host_say(stdout, "[update] the update is offered again at the next start\n");
    g_check_running = false;
  } else {
    g_check_running = update_check_begin(installed_version, nullptr, &g_check) == kUpdatePending;
  }
}

UpdateCheck* update_background_check(void) { return g_check_running ? &g_check : nullptr; }

void update_background_done(void) {
  if (g_check_running) update_query_cancel(&g_check.query);
  g_check_running = false;
}
