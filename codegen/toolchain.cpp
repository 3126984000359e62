/*
 * Finds, installs and activates a portable build toolchain pack for the code generator's child
 * processes, and falls back to tools on the system PATH when there is no pack. The pack search
 * tries an environment-named folder, then folders next to the executable and under the project
 * root, then per-user cache folders. Activation records the chosen pack in the driver and builds a
 * variable map (PATH, CC, CXX and others) that codegen_child_environment lays over the process
 * environment for every child. toolchain_locate_tools activates a pack, resolves cmake, python,
 * ninja and a C compiler, remembers each cmake's version verdict, and stores the paths in the
 * driver. Installing reads a pinned address, version and SHA-256 from the project, downloads with
 * curl, checks the digest, then extracts into a staging folder that is swapped into the cache.
 */
#include "codegen/toolchain.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/checksums.h"
#include "codegen/codegen_driver.h"
#include "codegen/generator.h"
#include "mods/zip_reader.h"
#include "platform/process.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// One slot per entry in toolchain_cache_dir's source table; that table is declared with this size,
// so adding a source means raising it.
constexpr int kCacheSlots = 5;
// Byte caps passed to codegen_read_head for the pack's version file and the project's pin file.
constexpr size_t kVersionFileMax = 4095;
constexpr size_t kPinFileMax = 8191;
// A pack is far larger than a mod package: the archive's own format bounds it.
constexpr ZipLimits kPackLimits{uint64_t(2) << 30, uint64_t(4) << 30, 65535};

// Guards everything below and the tool paths in the driver: the worker's
// install and the UI thread's checks may meet.
std::mutex g_lock;
// The variables every child of the driver gets on top of our environment.
std::map<std::string, std::string> g_child_vars;
// CMake binaries whose version was checked, with the answer (empty: fine).
std::map<std::string, std::string> g_cmake_checked;

// Does nothing without a buffer or with zero capacity, so every error path can call it
// unconditionally.
void set_error(char* out, size_t capacity, const char* text) {
  if (out && capacity) codegen_copy(out, capacity, text);
}

// printf-style variant; snprintf truncates to capacity and terminates the text whenever capacity
// is nonzero.
template <typename... Args>
void set_errorf(char* out, size_t capacity, const char* fmt, Args... args) {
  if (out && capacity) std::snprintf(out, capacity, fmt, args...);
}

// The progress callback is optional.
void report(HuxProgressFn progress, void* job, float fraction, const char* text) {
  if (progress) progress(job, fraction, text);
}

// Leaves *out untouched when codegen_path_join fails, so callers must test the result before using
// the string.
bool join(std::string* out, const char* folder, const char* name) {
  char buf[kCodegenPathSize];
  if (!codegen_path_join(buf, sizeof buf, folder, name)) return false;
  *out = buf;
  return true;
}

// Under g_lock: the PATH our children see.
std::string child_path_locked(void) {
  // An override set by activation wins; otherwise the process's own PATH is used, or an empty list
  // when it is unset.
  auto it = g_child_vars.find("PATH");
  if (it != g_child_vars.end()) return it->second;
  const char* p = std::getenv("PATH");
  return p ? p : "";
}

// Exact match against one colon-separated element. For list "/a:/b" and folder "/b", the first
// element "/a" differs, the next starts after the colon, and "/b" matches. "/b/" or "/" would not
// match.
bool path_has_element(const std::string& list, const std::string& folder) {
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    if (list.compare(start, end == std::string::npos ? std::string::npos : end - start, folder) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Under g_lock: `folder` goes first on the children's PATH unless it is on it.
void path_prepend_locked(const std::string& folder) {
  // Reads the current child PATH, including earlier prepends, so repeated calls stack and never
  // add the same folder twice.
  const std::string path = child_path_locked();
  if (path_has_element(path, folder)) return;
  // With an empty PATH the result is just the folder, with no trailing ":" that would add an empty
  // element.
  g_child_vars["PATH"] = path.empty() ? folder : folder + ":" + path;
}

// The PATH is copied under the lock and searched without it, so a slow file-system lookup does not
// block other threads.
bool find_on_child_path(const char* name, char* out, size_t capacity) {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    path = child_path_locked();
  }
  return platform_find_program(name, path.c_str(), out, capacity);
}

// Under g_lock.
void activate_locked(void) {
  // Rebuilds from scratch on each call. The variables and active pack are cleared first, so when
  // no pack is found, children get the plain environment and the driver shows no pack.
  CodegenDriver* d = codegen_driver();
  g_child_vars.clear();
  d->active_pack[0] = '\0';
  char pack[kCodegenPathSize];
  if (!toolchain_find_pack(pack, sizeof pack)) return;
  codegen_copy(d->active_pack, pack);
  std::string folder;
  // Each existing folder is prepended in turn, so the last one ends up first. With all three
  // present, PATH becomes "<pack>/python:<pack>/python/bin:<pack>/bin:…".
  for (const char* sub : {"bin", "python/bin", "python"})
    if (join(&folder, pack, sub) && codegen_is_dir(folder.c_str())) path_prepend_locked(folder);
  // Children get the same variable that toolchain_find_pack reads first, pointing at this pack.
  g_child_vars["VANTREL_TOOLCHAIN_DIR"] = pack;
  char tool[kCodegenPathSize];
  if (toolchain_has_tool(pack, "clang", tool, sizeof tool)) g_child_vars["CC"] = tool;
  if (toolchain_has_tool(pack, "clang++", tool, sizeof tool)) g_child_vars["CXX"] = tool;
  if (join(&folder, pack, "deps/lib/cmake/SDL3") && codegen_is_dir(folder.c_str())) g_child_vars["SDL3_DIR"] = folder;
  std::string zlib;
  // ZLIB_ROOT is set only when the pack ships zlib.h. The final join runs last, so folder then
  // holds "<pack>/deps".
  if (join(&zlib, pack, "deps/include/zlib.h") && codegen_is_file(zlib.c_str()) && join(&folder, pack, "deps"))
    g_child_vars["ZLIB_ROOT"] = folder;
  // Keeps the user's site-packages directory out of the child Python's import path.
  g_child_vars["PYTHONNOUSERSITE"] = "1";
}

// "cmake version 3.25.1" -> true with the three numbers.
bool parse_cmake_version(const std::string& text, int* major, int* minor, std::string* shown) {
  // The prefix "cmake version " is 14 characters, which the pointer skips. For "cmake version
  // 3.25.1", shown becomes "3.25.1" and sscanf reads 3 and 25. "cmake version 4" sets shown to "4"
  // but returns false because no minor number is read.
  const size_t at = text.find("cmake version ");
  if (at == std::string::npos) return false;
  const char* p = text.c_str() + at + 14;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  const char* end = p;
  while (std::isdigit(static_cast<unsigned char>(*end)) || *end == '.') end++;
  *shown = std::string(p, size_t(end - p));
  return std::sscanf(p, "%d.%d", major, minor) == 2;
}

// Runs "<cmake> --version"; an empty answer when it is new enough.
std::string check_cmake_version(const char* cmake) {
  // The check runs with the children's environment, so it sees the same PATH and variables as
  // later builds.
  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  const char* argv[] = {cmake, "--version", nullptr};
  std::string out;
  int code = -1;
  char error[256];
  // Output is captured up to 4096 bytes; failing to start and a nonzero exit both produce an error
  // text.
  if (!codegen_run_capture(argv, envp.data(), nullptr, &out, 4096, &code) || code != 0) {
    std::snprintf(error, sizeof error, "CMake at %s does not run (exit %d).", cmake, code);
    return error;
  }
  int major = 0, minor = 0;
  std::string shown;
  if (!parse_cmake_version(out, &major, &minor, &shown)) {
    std::snprintf(error, sizeof error, "CMake at %s did not report its version.", cmake);
    return error;
  }
  // A major above the minimum passes whatever the minor; only an equal major compares minors.
  if (major < kToolchainCmakeMajor || (major == kToolchainCmakeMajor && minor < kToolchainCmakeMinor)) {
    std::snprintf(error, sizeof error, "CMake %s is too old; the project needs %d.%d or newer.", shown.c_str(),
                  kToolchainCmakeMajor, kToolchainCmakeMinor);
    return error;
  }
  return std::string();
}

// An address we download from: https, or http to this machine (tests and
// local mirrors). Nothing that a shell or curl could read as more.
enum class UrlKind { kBad, kHttps, kLoopbackHttp };

// Any space, control character or DEL makes an address bad. For https, only a non-empty, non-slash
// start after the scheme is required. For http, the host must be localhost, [::1] or a dotted
// 127.x.y.z, followed only by the end, a port or a path, so "?" or "#" right after the host is
// refused.
UrlKind url_kind(const char* url) {
  if (!url) return UrlKind::kBad;
  for (const char* p = url; *p; p++)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return UrlKind::kBad;
  if (std::strncmp(url, "https://", 8) == 0 && url[8] && url[8] != '/') return UrlKind::kHttps;
  if (std::strncmp(url, "http://", 7) != 0) return UrlKind::kBad;
  const char* host = url + 7;
  std::string name;
  // A bracketed host is compared without its brackets, so only "[::1]" qualifies among IPv6 forms.
  if (*host == '[') {
    const char* close = std::strchr(host, ']');
    if (!close) return UrlKind::kBad;
    name.assign(host + 1, close);
    host = close + 1;
  } else {
    const size_t n = std::strcspn(host, ":/?#");
    name.assign(host, n);
    host += n;
  }
  if (*host && *host != ':' && *host != '/') return UrlKind::kBad;
  if (name == "localhost" || name == "::1") return UrlKind::kLoopbackHttp;
  // 127.0.0.0/8: four dotted numbers, the first 127.
  unsigned a, b, c, e;
  char tail;
  if (std::sscanf(name.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &e, &tail) == 4 && a == 127 && b < 256 && c < 256 &&
      e < 256)
    return UrlKind::kLoopbackHttp;
  return UrlKind::kBad;
}

// Accepts either letter case; toolchain_read_pin lowercases the digest first, so it compares equal
// to hex_lower output.
bool is_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The version must leave room for the terminator in ToolchainPin::version. It uses only letters,
// digits and ". - + _", so it is also usable in messages and paths. sizeof does not evaluate the
// temporary.
bool version_text_ok(const std::string& v) {
  if (v.empty() || v.size() >= sizeof ToolchainPin{}.version) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != '_') return false;
  return true;
}

// Strips leading and trailing whitespace; an all-space string becomes empty.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

// Replaces `target` with the finished `staging` folder: the old one moves
// aside first and goes only once the new one is in place.
bool publish_folder(const fs::path& staging, const fs::path& target, std::string* why) {
  std::error_code ec;
  // The old folder is hidden as ".<name>.old-<pid>" in the same parent, so both renames stay
  // within one directory's file system and two processes do not collide.
  const fs::path old = target.parent_path() / ("." + target.filename().string() + ".old-" + std::to_string(getpid()));
  fs::remove_all(old, ec);
  // symlink_status counts even a dangling link at the target as present, so it is moved aside
  // rather than making the install rename fail.
  const bool had = fs::exists(fs::symlink_status(target, ec));
  if (had) {
    fs::rename(target, old, ec);
    if (ec) {
      *why = "cannot move the previous toolchain aside: " + ec.message();
      return false;
    }
  }
  fs::rename(staging, target, ec);
  if (ec) {
    *why = "cannot install the toolchain folder: " + ec.message();
    std::error_code ignored;
    // If the new folder cannot move in, the previous one is put back; a failure of that rename is
    // ignored.
    if (had) fs::rename(old, target, ignored);
    return false;
  }
  // A leftover old folder is cleared by the removal at the start of a later publish from a process
  // with the same id.
  fs::remove_all(old, ec);
  return true;
}

}  // namespace

// ---- Environment of the driver's children ---------------------------------------------

std::vector<std::string> codegen_child_environment(const std::vector<std::string>& extra) {
  // The map is copied under the lock and all further work uses the copy.
  std::map<std::string, std::string> vars;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    vars = g_child_vars;
  }
  // Extra "NAME=value" entries override the activation variables; entries without "=" are skipped.
  for (const std::string& e : extra) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos) vars[e.substr(0, eq)] = e.substr(eq + 1);
  }
  std::vector<std::string> env;
  // Inherited variables whose names are overridden are dropped, so each name appears once.
  // Overrides are then appended in name order.
  for (char** p = environ; p && *p; p++) {
    const char* eq = std::strchr(*p, '=');
    if (eq && vars.count(std::string(*p, size_t(eq - *p)))) continue;
    env.emplace_back(*p);
  }
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

// The pointers refer into env's strings, so env must outlive the returned vector unchanged; the
// trailing null ends the list for exec-style calls.
std::vector<const char*> codegen_envp(const std::vector<std::string>& env) {
  std::vector<const char*> p;
  p.reserve(env.size() + 1);
  for (const std::string& e : env) p.push_back(e.c_str());
  p.push_back(nullptr);
  return p;
}

// ---- Finding a pack -------------------------------------------------------------------

int toolchain_has_tool(const char* folder, const char* tool, char* out, size_t capacity) {
  // Looks only at "<folder>/bin/<tool>". Returns 0 rather than truncating when the path does not
  // fit the caller's buffer; with no buffer it only answers whether the file exists.
  if (!folder || !*folder || !tool) return 0;
  char rel[64];
  std::snprintf(rel, sizeof rel, "bin/%s", tool);
  char path[kCodegenPathSize];
  if (!codegen_path_join(path, sizeof path, folder, rel) || !codegen_is_file(path)) return 0;
  if (out && capacity) {
    if (std::strlen(path) >= capacity) return 0;
    codegen_copy(out, capacity, path);
  }
  return 1;
}

int toolchain_has_cmake(const char* folder) { return toolchain_has_tool(folder, "cmake", nullptr, 0); }

// Only one level deep: the folder itself, then "latest", then "offline", then other non-hidden
// subfolders in sorted order. A cache holding both "latest" and "offline" packs yields "latest". A
// found path too long for out gives 0 at once, without trying later candidates.
int toolchain_find_pack_in(const char* folder, char* out, size_t capacity) {
  if (!folder || !*folder || !codegen_is_dir(folder)) return 0;
  auto answer = [&](const char* pack) {
    if (std::strlen(pack) >= capacity) return 0;
    codegen_copy(out, capacity, pack);
    return 1;
  };
  if (toolchain_has_cmake(folder)) return answer(folder);
  char sub[kCodegenPathSize];
  for (const char* name : {"latest", "offline"})
    if (codegen_path_join(sub, sizeof sub, folder, name) && toolchain_has_cmake(sub)) return answer(sub);
  // Any other subfolder, in name order so the answer does not depend on the
  // file system's listing order.
  std::vector<std::string> names;
  // An unreadable folder leaves the list empty and the search ends with 0.
  if (DIR* dir = opendir(folder)) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (codegen_path_join(sub, sizeof sub, folder, name.c_str()) && codegen_is_dir(sub) && toolchain_has_cmake(sub))
      return answer(sub);
  return 0;
}

// Fills rows in table order and returns how many were filled. Unset or empty variables are
// skipped, as are raw values too long for a row and joins that fail, so slot 0 is the first source
// that is present.
int toolchain_cache_dir(char (*out)[1100], int count) {
  struct Source {
    const char* var;
    const char* suffix;  // null: the value unchanged
  };
  static const Source kSources[kCacheSlots] = {
      {"VANTREL_TOOLCHAIN_CACHE", nullptr},
      {"VANTREL_DATA_HOME", "toolchains/cmake-clang-v1"},
      {"LOCALAPPDATA", "vantrel/toolchains/cmake-clang-v1"},
      {"XDG_DATA_HOME", "vantrel/toolchains/cmake-clang-v1"},
      {"HOME", ".local/share/vantrel/toolchains/cmake-clang-v1"},
  };
  int n = 0;
  for (const Source& s : kSources) {
    if (n >= count) break;
    const char* v = std::getenv(s.var);
    if (!v || !*v) continue;
    if (!s.suffix) {
      if (std::strlen(v) >= sizeof out[n]) continue;
      codegen_copy(out[n], sizeof out[n], v);
      n++;
    } else if (codegen_path_join(out[n], sizeof out[n], v, s.suffix)) {
      n++;
    }
  }
  return n;
}

// Only the first available source is used: it is created if needed, and 0 is returned when it
// still is not a directory or does not fit out.
int toolchain_writable_cache(char* out, size_t capacity) {
  char slots[kCacheSlots][1100];
  if (toolchain_cache_dir(slots, kCacheSlots) < 1) return 0;
  codegen_mkdir_p(slots[0]);
  if (!codegen_is_dir(slots[0]) || std::strlen(slots[0]) >= capacity) return 0;
  codegen_copy(out, capacity, slots[0]);
  return 1;
}

// The first hit wins, in this order: VANTREL_TOOLCHAIN_DIR, "<exe_dir>/toolchain",
// "<project_root>/toolchain", then each cache slot.
int toolchain_find_pack(char* out, size_t capacity) {
  const char* env = std::getenv("VANTREL_TOOLCHAIN_DIR");
  if (env && *env && toolchain_find_pack_in(env, out, capacity)) return 1;
  const CodegenDriver* d = codegen_driver();
  char folder[kCodegenPathSize];
  if (d->exe_dir[0] && codegen_path_join(folder, sizeof folder, d->exe_dir, "toolchain") &&
      toolchain_find_pack_in(folder, out, capacity))
    return 1;
  if (d->project_root[0] && codegen_path_join(folder, sizeof folder, d->project_root, "toolchain") &&
      toolchain_find_pack_in(folder, out, capacity))
    return 1;
  char slots[kCacheSlots][1100];
  const int n = toolchain_cache_dir(slots, kCacheSlots);
  for (int i = 0; i < n; i++)
    if (toolchain_find_pack_in(slots[i], out, capacity)) return 1;
  return 0;
}

void toolchain_activate(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  activate_locked();
}

// ---- Locating the tools ---------------------------------------------------------------

int toolchain_locate_tools(char* error, size_t capacity) {
  // Activation reruns the search on every call, so a pack installed since the last call is picked
  // up.
  toolchain_activate();
  CodegenDriver* d = codegen_driver();
  char pack[kCodegenPathSize], cmake[kCodegenToolSize], python[kCodegenToolSize], tool[kCodegenPathSize];
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The pack is copied under the lock because another thread's activation may rewrite it.
    codegen_copy(pack, d->active_pack);
  }
  cmake[0] = python[0] = '\0';
  const bool have_pack = pack[0] != '\0';
  if (have_pack) {
    // With a pack, cmake comes only from its bin folder; Python is tried at python/bin/python3,
    // then at python/python3.
    toolchain_has_tool(pack, "cmake", cmake, sizeof cmake);
    static const char* const kPython[] = {"python/bin/python3", "python/python3"};
    for (const char* rel : kPython)
      if (codegen_path_join(python, sizeof python, pack, rel) && codegen_is_file(python)) break;
  } else {
    // Without a pack, CMAKE and PYTHON override when they name an existing file that fits;
    // otherwise the children's PATH is searched, trying python3 before python.
    const char* env_cmake = std::getenv("CMAKE");
    if (env_cmake && *env_cmake && codegen_is_file(env_cmake) && std::strlen(env_cmake) < sizeof cmake)
      codegen_copy(cmake, env_cmake);
    else if (!find_on_child_path("cmake", cmake, sizeof cmake)) {
      set_error(error, capacity, "cmake was not found (no toolchain pack, none on PATH).");
      return 0;
    }
    const char* env_python = std::getenv("PYTHON");
    if (env_python && *env_python && codegen_is_file(env_python) && std::strlen(env_python) < sizeof python)
      codegen_copy(python, env_python);
    else if (!find_on_child_path("python3", python, sizeof python) &&
             !find_on_child_path("python", python, sizeof python)) {
      set_error(error, capacity, "python3 was not found (no toolchain pack, none on PATH).");
      return 0;
    }
  }
  // The rebuild configures with the Ninja generator.
  if (!(have_pack && toolchain_has_tool(pack, "ninja", tool, sizeof tool)) &&
      !find_on_child_path("ninja", tool, sizeof tool)) {
    set_error(error, capacity, "ninja was not found (no toolchain pack, none on PATH).");
    return 0;
  }
  // The C compiler check prefers the pack's clang, then cc, clang and gcc on the children's PATH.
  // tool is only scratch space here and is not stored.
  if (!(have_pack && toolchain_has_tool(pack, "clang", tool, sizeof tool)) &&
      !find_on_child_path("cc", tool, sizeof tool) && !find_on_child_path("clang", tool, sizeof tool) &&
      !find_on_child_path("gcc", tool, sizeof tool)) {
    set_error(error, capacity, "No C compiler found (toolchain pack incomplete?).");
    return 0;
  }
  std::string verdict;
  bool checked;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The verdict is remembered per cmake path, so a binary is normally run with --version once.
    // Only toolchain_reset_for_tests forgets the verdicts.
    auto it = g_cmake_checked.find(cmake);
    checked = it != g_cmake_checked.end();
    if (checked) verdict = it->second;
  }
  if (!checked) {
    // cmake runs without the lock held; the verdict is stored afterwards.
    verdict = check_cmake_version(cmake);
    std::lock_guard<std::mutex> hold(g_lock);
    g_cmake_checked[cmake] = verdict;
  }
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The paths are stored before the verdict is acted on, so the driver holds them even when
    // cmake is too old.
    codegen_copy(d->cmake_path, cmake);
    codegen_copy(d->python_path, python);
  }
  if (!verdict.empty()) {
    set_error(error, capacity, verdict.c_str());
    return 0;
  }
  return 1;
}

// Reports usability only and discards the reason.
int toolchain_usable(void) {
  char scratch[256];
  return toolchain_locate_tools(scratch, sizeof scratch);
}

// Returns one static buffer that the next call overwrites; an empty text means the tools are
// usable.
const char* toolchain_missing_text(void) {
  static char text[256];
  if (toolchain_locate_tools(text, sizeof text)) text[0] = '\0';
  return text;
}

// The text stays empty when the tools are not usable.
const char* toolchain_in_use_text(void) {
  static char text[kCodegenPathSize + 2 * kCodegenToolSize + 128];
  char scratch[256];
  text[0] = '\0';
  if (!toolchain_locate_tools(scratch, sizeof scratch)) return text;
  const CodegenDriver* d = codegen_driver();
  // The lock covers reading driver fields that another thread's activation or lookup may rewrite.
  std::lock_guard<std::mutex> hold(g_lock);
  if (d->active_pack[0])
    std::snprintf(text, sizeof text, "Using the portable toolchain in %s.", d->active_pack);
  else
    std::snprintf(text, sizeof text,
                  "Using this system's build tools: %s, %s, ninja and a C compiler. No download is needed.",
                  d->cmake_path, d->python_path);
  return text;
}

// ---- The pinned pack ------------------------------------------------------------------

int toolchain_read_pin(ToolchainPin* out) {
  // out is zeroed first, so every failing return leaves an empty pin.
  if (!out) return 0;
  *out = ToolchainPin{};
  const CodegenDriver* d = codegen_driver();
  if (!d->project_root[0]) return 0;
  char rel[300], path[kCodegenPathSize];
  // The pin is read from "<project_root>/<cfg_dir, or recomp>/<kToolchainPinFile>".
  std::snprintf(rel, sizeof rel, "%s/%s", d->cfg_dir[0] ? d->cfg_dir : "recomp", kToolchainPinFile);
  std::string text;
  if (!codegen_path_join(path, sizeof path, d->project_root, rel) || !codegen_read_head(path, &text, kPinFileMax))
    return 0;
  std::string url, version, sha, source;
  size_t pos = 0;
  // Each line is trimmed. Blank lines, "#" or ";" comments, "[" section headers and lines without
  // "=" are skipped. Keys are matched case-insensitively and a later duplicate wins, so "  SHA256
  // = AB…" sets sha.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (key == "url") url = value;
    else if (key == "version") version = value;
    else if (key == "sha256") sha = value;
    else if (key == "source") source = value;
  }
  for (char& c : sha) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The address, version and digest are required; source is optional and silently left empty when
  // it is not an accepted address or does not fit.
  if (url_kind(url.c_str()) == UrlKind::kBad || url.size() >= sizeof out->url || !version_text_ok(version) ||
      !is_hex64(sha))
    return 0;
  codegen_copy(out->url, url.c_str());
  codegen_copy(out->version, version.c_str());
  codegen_copy(out->sha256, sha.c_str());
  if (url_kind(source.c_str()) != UrlKind::kBad && source.size() < sizeof out->source)
    codegen_copy(out->source, source.c_str());
  return 1;
}

// The version is the "version" string of the pack's JSON version file; out starts empty, so any
// failure leaves it blank.
int toolchain_pack_version(const char* pack, char* out, size_t capacity) {
  if (out && capacity) out[0] = '\0';
  char path[kCodegenPathSize];
  std::string text;
  if (!codegen_path_join(path, sizeof path, pack, kToolchainVersionFile) ||
      !codegen_read_head(path, &text, kVersionFileMax))
    return 0;
  return codegen_json_string(text.c_str(), "version", out, capacity);
}

// Returns 1 only when installed is older; equal texts give 0. A leading "v" is ignored and
// dot-separated numbers are compared in turn: "1.9" vs "v1.10" gives 9 < 10, so 1. "1.2" vs
// "1.2.1" has the same numbers, but only the first has ended, so 1. "1.2-rc" vs "1.2" ends both
// after 2, so 0.
int toolchain_version_older(const char* installed, const char* latest) {
  const char* a = installed ? installed : "";
  const char* b = latest ? latest : "";
  if (*a == 'v' || *a == 'V') a++;
  if (*b == 'v' || *b == 'V') b++;
  auto number = [](const char** p) {
    unsigned long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(**p))) {
      // Digits beyond the cap are consumed but no longer added, so very long numbers cannot
      // overflow.
      if (v < 1000000000000ULL) v = v * 10 + unsigned(**p - '0');
      (*p)++;
    }
    return v;
  };
  // A part that is neither a number nor a "." ends its text, so the loop
  // always advances or stops.
  auto ended = [](const char* p) { return !*p || (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.'); };
  for (;;) {
    const unsigned long long x = number(&a), y = number(&b);
    if (x < y) return 1;
    if (x > y) return 0;
    const bool end_a = ended(a), end_b = ended(b);
    if (end_a || end_b) return end_a && !end_b ? 1 : 0;
    a++;  // one "." each
    b++;
  }
}

// Reads in 64 KiB blocks and retries reads interrupted by a signal. out receives the lowercase hex
// digest, which is what the pin comparison expects. Returns 0 when the file cannot be opened or
// read.
int toolchain_file_sha256(const char* path, char out[65]) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  Sha256Stream s;
  sha256_stream_init(&s);
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return 0;
    }
    if (n == 0) break;
    sha256_stream_update(&s, buf, size_t(n));
  }
  close(fd);
  uint8_t digest[32];
  sha256_stream_finish(&s, digest);
  hex_lower(digest, sizeof digest, out);
  return 1;
}

// ---- Download and unpacking -----------------------------------------------------------

int toolchain_download(const char* url, const char* destination, char* error, size_t capacity) {
  // Accepts https and loopback http alike, although the message mentions only https.
  const UrlKind kind = url_kind(url);
  if (kind == UrlKind::kBad) {
    set_error(error, capacity, "The toolchain address must use https.");
    return 0;
  }
  if (!destination || !*destination) {
    set_error(error, capacity, "Bad download destination.");
    return 0;
  }
  const fs::path dest(destination);
  // A bare file name is saved in the current folder; that folder is created before the download.
  const std::string folder = dest.has_parent_path() ? dest.parent_path().string() : std::string(".");
  if (folder.size() >= 1400) {
    set_error(error, capacity, "Bad download destination.");
    return 0;
  }
  codegen_mkdir_p(folder.c_str());
  std::error_code ec;
  // Any earlier file at the destination is removed, so the later existence check sees only this
  // download.
  fs::remove(dest, ec);
  char curl[kCodegenPathSize];
  if (!find_on_child_path("curl", curl, sizeof curl)) {
    set_error(error, capacity, "curl was not found; install curl, or pick a cmake-clang-v1 zip you downloaded.");
    return 0;
  }
  // "-q" first: no ~/.curlrc may add to what we ask for.
  std::vector<const char*> argv = {curl, "-q", "-fsS", "--retry", "3", "--retry-delay", "2"};
  // https may follow redirects but only to https; loopback http is limited to http and follows
  // none.
  if (kind == UrlKind::kHttps) {
    for (const char* a : {"-L", "--proto", "=https", "--proto-redir", "=https"}) argv.push_back(a);
  } else {
    for (const char* a : {"--proto", "=http"}) argv.push_back(a);  // this machine only: no redirects at all
  }
  for (const char* a : {"-o", destination, "--url", url}) argv.push_back(a);
  argv.push_back(nullptr);
  const std::vector<std::string> env = codegen_child_environment();
  const std::vector<const char*> envp = codegen_envp(env);
  PlatformSpawn spawn{argv.data(), envp.data(), nullptr, -1, -1, true, false};
  int code = -1;
  // With -f, HTTP errors make curl exit nonzero instead of saving an error page; any partial file
  // is removed.
  if (!platform_run(&spawn, &code) || code != 0) {
    set_errorf(error, capacity,
               "Toolchain download failed (curl exit %d). Check your network, or pick a cmake-clang-v1 zip you "
               "downloaded.",
               code);
    fs::remove(dest, ec);
    return 0;
  }
  if (!codegen_is_file(destination)) {
    set_error(error, capacity, "Toolchain download failed: nothing was saved.");
    return 0;
  }
  return 1;
}

int toolchain_extract(const char* zip, const char* target, const char* want_version, char* error, size_t capacity) {
  if (!zip || !codegen_is_file(zip)) {
    set_errorf(error, capacity, "Toolchain zip not found: %s", zip ? zip : "");
    return 0;
  }
  if (!target || !*target) {
    set_error(error, capacity, "Bad toolchain folder.");
    return 0;
  }
  const fs::path dest(target);
  // Staging is a hidden, pid-named sibling of the target, so it shares the target's file system
  // for the final rename.
  const fs::path staging =
      dest.parent_path() / ("." + dest.filename().string() + ".staging-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(staging, ec);
  auto fail = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    set_error(error, capacity, why.c_str());
    return 0;
  };

  // Our own reader: every name is checked before anything is written, links
  // are refused, and nothing lands outside the staging folder.
  std::vector<uint8_t> archive;
  std::vector<ZipEntry> entries;
  std::string why;
  // The same size limits bound both reading the file and its directory.
  if (!zip_read_archive_file(zip, &archive, &why, kPackLimits) || !zip_read_directory(archive, &entries, &why, kPackLimits))
    return fail("Failed to read the toolchain zip: " + why + ".");
  if (!zip_extract_to_staging(archive, entries, staging, &why)) return fail("Failed to extract the toolchain zip: " + why + ".");
  // The archive's memory is released before the pack is checked and moved.
  archive.clear();
  archive.shrink_to_fit();
  // Programs keep the executable bits the archive gives them; nothing gets
  // more than the owner's write bit.
  for (const ZipEntry& e : entries)
    if (!e.is_directory) fs::permissions(staging / e.name, fs::perms((e.unix_mode & 0111) ? 0755 : 0644), ec);

  char pack[kCodegenPathSize];
  // The pack may be staging itself or a subfolder such as a single top folder of the archive,
  // found by the same search the install locations use.
  if (!toolchain_find_pack_in(staging.c_str(), pack, sizeof pack))
    return fail("The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
  // A zip picked by the user is installed with no version demand; a download must match the pinned
  // version exactly.
  if (want_version && *want_version) {
    char version[64];
    if (!toolchain_pack_version(pack, version, sizeof version))
      return fail(std::string("The toolchain pack has no version file (") + kToolchainVersionFile + ").");
    if (std::strcmp(version, want_version) != 0)
      return fail(std::string("The toolchain pack is version ") + version + ", but this project pins " + want_version +
                  "; it was not installed.");
  }
  // A pack inside a top folder of the archive is installed as the target
  // itself, where the search looks for it.
  if (!publish_folder(fs::path(pack), dest, &why)) return fail("Failed to install the toolchain: " + why + ".");
  // When the pack was a subfolder, this removes what remains of staging; when it was staging
  // itself, the rename already moved it away.
  fs::remove_all(staging, ec);
  return 1;
}

// ---- The three callbacks ---------------------------------------------------------------

int toolchain_install(int mode, const char* zip_path, char* error, size_t error_size, HuxProgressFn progress,
                      void* job) {
  // Any mode but 2 returns at once when usable tools exist, so 2 forces an update. A zip path
  // takes precedence in every mode; mode 0 never downloads.
  char locate_error[256] = "";
  if (mode != 2 && toolchain_locate_tools(locate_error, sizeof locate_error)) return 1;
  char cache[kCodegenPathSize];
  if (!toolchain_writable_cache(cache, sizeof cache)) {
    set_error(error, error_size, "No writable toolchain cache (set VANTREL_TOOLCHAIN_CACHE).");
    return 0;
  }
  char target[kCodegenPathSize];
  if (zip_path && *zip_path) {
    report(progress, job, 0.05f, "Installing toolchain from zip\u2026");
    // Zip installs go to "<cache>/offline" and downloads to "<cache>/latest", which the pack
    // search prefers.
    if (!codegen_path_join(target, sizeof target, cache, "offline") ||
        !toolchain_extract(zip_path, target, nullptr, error, error_size))
      return 0;
  } else if (mode == 0) {
    set_errorf(error, error_size,
               "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, set VANTREL_TOOLCHAIN_DIR, "
               "or install cmake, ninja-build, a C compiler and python3. (%s)",
               locate_error);
    return 0;
  } else {
    ToolchainPin pin;
    if (!toolchain_read_pin(&pin)) {
      set_errorf(error, error_size,
                 "This project pins no toolchain pack to download (%s/%s). Install cmake, ninja-build, a C compiler "
                 "and python3, or pick a cmake-clang-v1 zip. (%s)",
                 codegen_driver()->cfg_dir[0] ? codegen_driver()->cfg_dir : "recomp", kToolchainPinFile,
                 locate_error);
      return 0;
    }
    report(progress, job, 0.05f,
           mode == 2 ? "Downloading toolchain update\u2026"
                     : "Downloading portable cmake/clang (this is large; one time per machine)\u2026");
    char zip[kCodegenPathSize], rel[128];
    // The download lands in "<cache>/dl/" and is deleted after unpacking, whether or not unpacking
    // worked.
    std::snprintf(rel, sizeof rel, "dl/%s", kToolchainArchiveName);
    if (!codegen_path_join(zip, sizeof zip, cache, rel) || !toolchain_download(pin.url, zip, error, error_size))
      return 0;
    // Checked before a single byte of it is unpacked or run.
    char digest[65];
    if (!toolchain_file_sha256(zip, digest) || std::strcmp(digest, pin.sha256) != 0) {
      std::remove(zip);
      set_error(error, error_size,
                "The downloaded toolchain does not match the SHA-256 this project pins; nothing was unpacked.");
      return 0;
    }
    report(progress, job, 0.70f, "Unpacking toolchain\u2026");
    const bool ok = codegen_path_join(target, sizeof target, cache, "latest") &&
                    toolchain_extract(zip, target, pin.version, error, error_size);
    std::remove(zip);
    if (!ok) return 0;
  }
  report(progress, job, 0.95f, "Checking toolchain\u2026");
  // Locating again activates the newly installed pack and confirms that all its tools resolve.
  if (!toolchain_locate_tools(locate_error, sizeof locate_error)) {
    set_errorf(error, error_size, "Toolchain installed but unusable: %s", locate_error);
    return 0;
  }
  report(progress, job, 1.0f, "Toolchain ready");
  return 1;
}

// Returns 1 only when an active pack has a version, a valid pin exists, and the pack's version is
// older; installed and latest are filled as far as the checks get.
int toolchain_check_update(char* installed, size_t installed_size, char* latest, size_t latest_size) {
  if (installed && installed_size) installed[0] = '\0';
  if (latest && latest_size) latest[0] = '\0';
  toolchain_activate();
  char pack[kCodegenPathSize];
  {
    std::lock_guard<std::mutex> hold(g_lock);
    codegen_copy(pack, codegen_driver()->active_pack);
  }
  if (!pack[0]) return 0;
  char have[64];
  if (!toolchain_pack_version(pack, have, sizeof have)) return 0;
  if (installed && installed_size) codegen_copy(installed, installed_size, have);
  ToolchainPin pin;
  if (!toolchain_read_pin(&pin)) return 0;
  if (latest && latest_size) codegen_copy(latest, latest_size, pin.version);
  return toolchain_version_older(have, pin.version);
}

// Clears both maps and the driver's tool fields, so the next call starts with no active pack and
// checks cmake again.
void toolchain_reset_for_tests(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_child_vars.clear();
  g_cmake_checked.clear();
  CodegenDriver* d = codegen_driver();
  d->active_pack[0] = d->cmake_path[0] = d->python_path[0] = '\0';
}
