#include "host/app/updater.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "host/app/working_folder.h"
#include "mods/zip_reader.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kUserAgent[] = "User-Agent: FablewickCorvelquin-updater";
constexpr const char kAcceptJson[] = "Accept: application/vnd.github+json";
constexpr int kConnectSeconds = 3;
constexpr int kDownloadSeconds = 1800;        // the package: half an hour at most
constexpr int kCurlGraceMs = 2000;            // beyond curl's own limit before it is killed
constexpr const char kWorkPrefix[] = ".fwk-update-";
constexpr const char kCaption[] = "Fablewick Recomp - update available";
constexpr const char kWarningCaption[] = "Fablewick Recomp";
constexpr const char kNotStarted[] = "The updater could not be started. The game will run as is.";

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

// ---- curl ---------------------------------------------------------------------

// curl's argument vector: no configuration file of the player's (-q), only
// the address's own protocol, also after redirects, and a size limit.
std::vector<std::string> curl_args(const char* url, UpdateUrlKind kind, int max_seconds, long long max_bytes,
                                   bool json) {
  const char* proto = kind == kUpdateUrlLoopbackHttp ? "=http" : "=https";
  std::vector<std::string> a = {"curl",          "-q",    "-s",     "-L",       "--fail", "--proto",
                                proto,           "--proto-redir", proto, "--max-redirs", "5"};
  a.insert(a.end(), {"--connect-timeout", std::to_string(std::min(kConnectSeconds, max_seconds)), "--max-time",
                     std::to_string(max_seconds), "--max-filesize", std::to_string(max_bytes)});
  if (json) a.insert(a.end(), {"-H", kAcceptJson});
  a.insert(a.end(), {"-H", kUserAgent});
  // A local release service is never reached through a proxy.
  if (kind == kUpdateUrlLoopbackHttp) a.insert(a.end(), {"--noproxy", "*"});
  a.insert(a.end(), {"--url", url});
  return a;
}

// Runs curl with its output into `fd`; true when it ended with status 0.
bool fetch(const char* url, int timeout_ms, long long max_bytes, bool json, int fd) {
  const UpdateUrlKind kind = update_url_kind(url);
  if (kind == kUpdateUrlRefused) return false;
  const char* path = std::getenv("PATH");
  char curl[1024];
  if (!platform_find_program("curl", path && *path ? path : "/usr/bin:/bin", curl, sizeof curl)) return false;
  const int seconds = std::max(1, (timeout_ms - kCurlGraceMs) / 1000);
  std::vector<std::string> args = curl_args(url, kind, seconds, max_bytes, json);
  args[0] = curl;
  std::vector<const char*> argv;
  for (const std::string& s : args) argv.push_back(s.c_str());
  argv.push_back(nullptr);
  const PlatformSpawn spawn{argv.data(), nullptr, nullptr, fd, -1, true, false};
  pid_t pid;
  return platform_spawn(&spawn, &pid) == 0 && platform_wait_for(pid, timeout_ms) == 0;
}

// ---- The installer ---------------------------------------------------------------

bool sha256_of(int fd, uint8_t out[32]) {
  Sha256Stream s;
  sha256_stream_init(&s);
  uint8_t chunk[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    sha256_stream_update(&s, chunk, size_t(n));
    at += n;
  }
  sha256_stream_finish(&s, out);
  return true;
}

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
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// The files of the unpacked package to install, one relative path a line:
// everything but the player's own files. Refuses a file whose place in the
// install is a folder, or whose folder is a file there.
bool list_package(const fs::path& package, const fs::path& root, std::string* list, std::string* why) {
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
    return false;
  }
  return true;
}

// Unpacks the archive's first folder (the package) into `work`/pkg.
bool unpack(const fs::path& zip, const fs::path& work, std::string* why) {
  std::vector<uint8_t> archive;
  std::vector<ZipEntry> entries;
  if (!zip_read_archive_file(zip, &archive, why) || !zip_read_directory(archive, &entries, why)) return false;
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
    return false;
  }
  std::vector<ZipEntry> package;
  for (const ZipEntry& e : entries)
    if (e.name.size() > first.size() && e.name.compare(0, first.size(), first) == 0 && e.name[first.size()] == '/')
      package.push_back(e);
  if (!zip_extract_to_staging(archive, package, work / "x", why)) return false;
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

// Everything up to starting the script; the work folder is the caller's to
// remove on failure.
bool prepare(const fs::path& root, const fs::path& work, const UpdateRelease* r, std::string* why) {
  const fs::path zip = work / "package.zip";
  const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *why = "cannot create the download file: " + std::string(std::strerror(errno));
    return false;
  }
  std::printf("[update] downloading %s\n", r->package_url);
  std::fflush(stdout);
  const bool fetched =
      fetch(r->package_url, kDownloadSeconds * 1000 + kCurlGraceMs, (long long)kZipSizeLimit, false, fd);
  uint8_t digest[32];
  const bool hashed = fetched && sha256_of(fd, digest);
  ::close(fd);
  if (!fetched) {
    *why = "the download failed";
    return false;
  }
  if (!hashed || std::memcmp(digest, r->package_sha256, sizeof digest) != 0) {
    *why = "the download does not match its published SHA-256";
    return false;
  }
  if (!unpack(zip, work, why)) return false;
  std::error_code ec;
  fs::remove(zip, ec);

  const fs::path entry = work / "pkg" / kUpdateEntryProgram;
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = std::string("the update package has no ") + kUpdateEntryProgram;
    return false;
  }
  ::chmod(entry.c_str(), 0755);

  std::string list;
  if (!list_package(work / "pkg", root, &list, why)) return false;
  if (!write_new_file(work / "files", list, 0600) || !write_new_file(work / "update.sh", kUpdateSwapScript, 0700)) {
    *why = "cannot write the updater's files";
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
    }
  }
  std::free(text);
}

bool update_settings_write_check(const char* path, int on) {
  if (!path) return false;
  uint64_t size = 0;
  FileReadStatus status = kFileReadMissing;
  char* text = read_user_file(path, &size, &status);
  // A file that is there but unreadable is left alone, not replaced.
  if (!text && status == kFileReadFailed) return false;
  const std::string value = std::string("CheckOnStart = ") + (on ? "1" : "0");
  std::string out;
  bool in_section = false, section_seen = false, done = false;
  const std::string all = text ? std::string(text, size_t(size)) : std::string();
  std::free(text);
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
      if (in_section && !done) {
        out += value + "\n";
        done = true;
      }
      char* cut = probe + std::strcspn(probe, " \t#;");
      *cut = '\0';
      in_section = is_update_section(probe);
      section_seen = section_seen || in_section;
    } else if (in_section && !done && split_key_value(probe) && str_ieq(probe, "CheckOnStart")) {
      out += value + "\n";
      done = true;
      continue;
    }
    out += line;
    if (line.back() != '\n') out += '\n';
  }
  if (!done) {
    if (!section_seen) out += (out.empty() ? "" : "\n") + std::string("[Update]\n");
    out += value + "\n";
  }
  return write_file_replace(path, out.data(), out.size());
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
    std::fprintf(stderr, "[update] cannot write %s\n", kUpdateIniName);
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

UpdateQueryResult update_query_latest(const UpdateSettings* settings, int timeout_ms, UpdateRelease* out,
                                      const char** why) {
  const char* refused = nullptr;
  if (update_url_kind(settings->release_info_url) == kUpdateUrlRefused) {
    refused = "the release service's address setting is not a usable address";
    if (why) *why = refused;
    return kUpdateQueryRefused;
  }
  // The answer never has a name: a memory file that only this process and
  // curl hold.
  const int fd = memfd_create("fwk-latest-release", MFD_CLOEXEC);
  if (fd < 0) {
    if (why) *why = "no memory file for the answer";
    return kUpdateQueryNoAnswer;
  }
  const bool fetched = fetch(settings->release_info_url, timeout_ms > 0 ? timeout_ms : kUpdateQueryTimeoutMs,
                             (long long)kUpdateAnswerMax + 1, true, fd);
  std::string answer;
  if (fetched) {
    answer.resize(kUpdateAnswerMax);
    ssize_t n = 0;
    size_t got = 0;
    while (got < answer.size() && (n = pread(fd, answer.data() + got, answer.size() - got, off_t(got))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      got += size_t(n);
    }
    answer.resize(got);
  }
  ::close(fd);
  if (!fetched) {
    if (why) *why = "the release service did not answer";
    return kUpdateQueryNoAnswer;
  }
  refused = update_parse_release(answer.data(), answer.size(), settings->package_prefix, out);
  if (refused) {
    if (why) *why = refused;
    return kUpdateQueryRefused;
  }
  return kUpdateQueryOk;
}

bool update_start_installer(const char* root, const UpdateRelease* release, const UpdateSettings* settings,
                            UpdateInstaller* out, char* why, size_t why_size) {
  if (!has_text(root) || root[0] != '/' || !release || !out) {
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
  std::string pattern = std::string(root) + "/" + kWorkPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {  // mode 0700: this user's alone
    say(why, why_size, std::string("cannot create a work folder in ") + root + ": " + std::strerror(errno));
    return false;
  }
  const fs::path work = pattern;
  std::string reason;
  bool ok = prepare(root, work, release, &reason);

  int hold[2] = {-1, -1};
  pid_t pid = 0;
  if (ok && pipe2(hold, O_CLOEXEC) != 0) {
    reason = "cannot create a pipe for the updater";
    ok = false;
  }
  if (ok) {
    const std::string script = (work / "update.sh").string(), self = std::to_string(getpid());
    const char* argv[] = {"/bin/sh", script.c_str(), root, work.c_str(), self.c_str(), release->tag, nullptr};
    // Its own session, so it outlives this process; its standard input is
    // the pipe this process holds until it exits.
    PlatformSpawn spawn{argv, nullptr, root, -1, -1, false, true};
    spawn.stdin_fd = hold[0];
    ok = platform_spawn(&spawn, &pid) == 0;
    ::close(hold[0]);
    if (!ok) {
      ::close(hold[1]);
      reason = "cannot start /bin/sh";
    }
  }
  if (!ok) {
    std::error_code ec;
    fs::remove_all(work, ec);
    say(why, why_size, reason);
    return false;
  }
  out->pid = pid;
  out->hold_fd = hold[1];
  return true;
}

UpdateOutcome update_check(const char* installed_version, const UpdateCheckHooks* hooks, UpdateInstaller* installer) {
  UpdateVersion have;
  if (!update_version_parse(installed_version, &have)) return kUpdateSkipped;
  char exe[1024];
  const char* exe_path = hooks && hooks->exe_path ? hooks->exe_path : exe_module_path(exe, sizeof exe) ? exe : nullptr;
  if (!exe_path) return kUpdateSkipped;
  char* ini = path_replace_name(exe_path, kUpdateIniName);
  UpdateSettings settings;
  update_settings_read(ini, &settings);
  std::free(ini);
  if (!settings.check_on_start) return kUpdateSkipped;
  char root[1024];
  bool checkout = false;
  if (!update_find_release_folder(exe_path, root, sizeof root, &checkout) || checkout) return kUpdateSkipped;

  UpdateRelease latest{};
  const char* why = nullptr;
  const int timeout = hooks && hooks->query_timeout_ms > 0 ? hooks->query_timeout_ms : kUpdateQueryTimeoutMs;
  switch (update_query_latest(&settings, timeout, &latest, &why)) {
    case kUpdateQueryOk: break;
    case kUpdateQueryNoAnswer: std::printf("[update] no release information (offline?)\n"); return kUpdateNoRelease;
    case kUpdateQueryRefused: std::printf("[update] release information refused: %s\n", why); return kUpdateNoRelease;
  }
  std::printf("[update] installed %s, latest %s\n", installed_version, latest.tag);
  if (update_version_compare(&have, &latest.version) >= 0) return kUpdateUpToDate;

  char text[1024];
  std::snprintf(text, sizeof text,
                "Fablewick Recomp %s is available (you have %s).\n\nUpdate now? The game closes, the update is "
                "downloaded and installed, and the setup window opens to rebuild the game.\n\nYour in-game saves, "
                "save states and settings are kept, and a copy of your saves is made first in the save-backups "
                "folder.\n\nYou can turn this check off on the launcher's main screen (\"Check for updates on "
                "start\", next to \"Skip launcher on boot\").",
                latest.tag, installed_version);
  const int yes = hooks && hooks->ask ? hooks->ask(kCaption, text) : host_question_box(kCaption, text);
  if (!yes) return kUpdateDeclined;

  UpdateInstaller started{-1, -1};
  char reason[512];
  if (!update_start_installer(root, &latest, &settings, &started, reason, sizeof reason)) {
    std::printf("[update] the update was not started: %s\n", reason);
    return kUpdateFailed;
  }
  if (installer) *installer = started;
  std::printf("[update] updater started for %s; exiting\n", latest.tag);
  return kUpdateStarted;
}

void update_check_and_offer(const char* installed_version) {
  UpdateInstaller installer{-1, -1};
  switch (update_check(installed_version, nullptr, &installer)) {
    case kUpdateStarted:
      // The script goes on once this process is gone (its pipe end closes).
      std::fflush(stdout);
      std::exit(0);
    case kUpdateFailed: host_warning_box(kWarningCaption, kNotStarted); break;
    default: break;
  }
  std::fflush(stdout);
}
