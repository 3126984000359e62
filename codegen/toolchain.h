// The build toolchain the setup pipeline needs: CMake with Ninja, a C/C++
// compiler and Python. Two roads:
//
// - The system's tools (Debian's cmake, ninja-build, cc/clang/gcc, python3),
//   found along PATH; the default on Linux.
// - A portable pack, "cmake-clang-v1": a folder with bin/cmake, bin/ninja,
//   bin/clang and bin/clang++, python/bin/python3 and the version file
//   "vantrel-toolchain.json". Found beside the executable, in the project or in
//   the per-user cache; installed there from a zip the player picked, or
//   downloaded from the address the project pins together with the pack's
//   version and SHA-256 (recomp/toolchain.ini). A download that does not match
//   its pinned digest is never unpacked; a pack whose version is not the
//   pinned one is never published.
//
// A pack is activated for the programs the driver starts (not for this
// process): its bin, python/bin and python folders go first on their PATH,
// CC and CXX name its clang, VANTREL_TOOLCHAIN_DIR names the pack.
//
// The three callbacks of `LauncherConfig` are toolchain_usable (UI thread),
// toolchain_install (setup-job worker) and toolchain_check_update (UI
// thread); one lock keeps the located paths consistent between them.
#pragma once
#include <cstddef>

#include "host/app/launcher_records.h"

constexpr const char kToolchainPackName[] = "cmake-clang-v1";
constexpr const char kToolchainArchiveName[] = "cmake-clang-v1-linux-x64.zip";
constexpr const char kToolchainVersionFile[] = "vantrel-toolchain.json";
constexpr const char kToolchainPinFile[] = "toolchain.ini";  // in the project's configuration folder
// The oldest CMake the project's build description accepts.
constexpr int kToolchainCmakeMajor = 3;
constexpr int kToolchainCmakeMinor = 22;

// The pinned pack of the project: where it is published and what it must be.
struct ToolchainPin {
  char url[1024];      // https (or http to a loopback address)
  char version[64];    // the pack's "version"
  char sha256[65];     // 64 lower-case hex digits of the archive
  char source[1024];   // a page about the pack for people (may be empty)
};

// The usable callback: 1 when the tools can be located now.
int toolchain_usable(void);
// The install callback. mode 0: from `zip_path` (an error when null); 1:
// download when the tools are missing; 2: download even when present.
int toolchain_install(int mode, const char* zip_path, char* error, size_t error_size, HuxProgressFn progress,
                      void* job);
// The missing-text callback: which tool is missing (the locate error), or
// "" when all are there. UI thread.
const char* toolchain_missing_text(void);
// The in-use callback: the pack in use, or the system's tools by path; ""
// when the tools cannot be located. UI thread.
const char* toolchain_in_use_text(void);
// The update check: 1 when the installed pack is older than the pinned one;
// both versions filled as far as known. No network: the pin is the project's.
int toolchain_check_update(char* installed, size_t installed_size, char* latest, size_t latest_size);

// Activates a pack when one is found, then locates cmake, ninja, a C
// compiler and Python, and checks CMake's version. 1 when all are there
// (their paths in the driver), else 0 with one sentence in `error`.
int toolchain_locate_tools(char* error, size_t capacity);

// Finds a pack (the places in order) and makes it the one the driver's
// children use; none found leaves the system's tools.
void toolchain_activate(void);
// 1 with the first pack found, else 0.
int toolchain_find_pack(char* out, size_t capacity);
// The pack in or below `folder`: the folder itself when it holds bin/cmake,
// else its "latest" or "offline" subfolder, else its first other subfolder
// (not beginning with ".") that does.
int toolchain_find_pack_in(const char* folder, char* out, size_t capacity);
// 1 when folder/bin/cmake exists as a file.
int toolchain_has_cmake(const char* folder);
// 1 with folder/bin/<tool> in `out` when it exists as a file.
int toolchain_has_tool(const char* folder, const char* tool, char* out, size_t capacity);
// The cache folder candidates (at most `count`, each formed only from a set,
// non-empty variable): VANTREL_TOOLCHAIN_CACHE, VANTREL_DATA_HOME,
// LOCALAPPDATA, XDG_DATA_HOME, HOME. Returns how many were formed.
int toolchain_cache_dir(char (*out)[1100], int count);
// The first candidate, created with its parents; 1 when it is a folder.
int toolchain_writable_cache(char* out, size_t capacity);
// Downloads `url` to `destination` with curl (an argument vector; https only,
// or plain http to a loopback address; no redirect off https). 1 on success.
int toolchain_download(const char* url, const char* destination, char* error, size_t capacity);
// Unpacks `zip` into `target` through a staging folder: every entry must stay
// inside it; the result must hold a pack, and when `want_version` is given,
// one of that version. Only then does it replace `target`. 1 on success.
int toolchain_extract(const char* zip, const char* target, const char* want_version, char* error, size_t capacity);
// The project's pin (recomp/toolchain.ini under the root); 1 when it names a
// usable address, version and digest.
int toolchain_read_pin(ToolchainPin* out);
// The pack's version from its version file (4,095 bytes read at most).
int toolchain_pack_version(const char* pack, char* out, size_t capacity);
// 1 when `installed` is older than `latest`: dot-separated decimal numbers,
// one leading "v" or "V" dropped; a part that is not a number ends its text.
int toolchain_version_older(const char* installed, const char* latest);
// 1 with the lower-case hex SHA-256 of a file's bytes.
int toolchain_file_sha256(const char* path, char out[65]);

// ---- Seams for tests -----------------------------------------------------

// Forgets the located tools, the active pack and the checked CMake versions.
void toolchain_reset_for_tests(void);
