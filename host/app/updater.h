// The release check at start-up and the update it may start, for a released
// copy of the game (a release folder that is no development checkout).
//
// The check asks the release service for the latest release (curl, started
// with an argument vector), compares versions and offers the update in a
// message box. On consent the game downloads the Linux package into a
// private folder inside the release folder, checks it against the SHA-256
// the release publishes, unpacks it there with the project's own ZIP reader
// and hands over to a POSIX script that waits for the game to exit, backs up
// the saves and swaps the new files in: nothing of the old install is
// replaced before the new one is whole, a failed step puts back what it
// moved, and settings, saves and save states are never overwritten.
//
// update.ini lies beside the executable: [Update] CheckOnStart (absent: 1; 0
// turns the check off), and for a release service of one's own
// ReleaseInfoUrl (the latest-release address) and PackageUrlPrefix (where
// its packages must lie). Plain http is accepted only to a loopback address.
//
// Main thread, before the game window exists.
#pragma once
#include <sys/types.h>

#include <cstddef>

#include "host/app/update_release.h"

constexpr const char kUpdateIniName[] = "update.ini";
constexpr const char kUpdateDefaultReleaseInfoUrl[] =
    "https://api.github.com/repos/fablewick/fablewick-recomp/releases/latest";
constexpr const char kUpdateDefaultPackagePrefix[] = "https://github.com/fablewick/fablewick-recomp/releases/download/";
// The release's entry program, which the update starts when it is done.
constexpr const char kUpdateEntryProgram[] = "FablewickCorvelquin";
constexpr int kUpdateQueryTimeoutMs = 8000;

// update.ini as the updater reads it.
struct UpdateSettings {
  int check_on_start;                      // CheckOnStart; 1 when absent or not a number
  char release_info_url[kUpdateUrlSize];   // ReleaseInfoUrl, else the project's
  char package_prefix[kUpdateUrlSize];     // PackageUrlPrefix, else the project's
};
// Reads `path` (a missing file gives the defaults).
void update_settings_read(const char* path, UpdateSettings* out);
// Sets CheckOnStart in `path` to "1" or "0", keeping every other line; the
// file is replaced whole through a temporary sibling. False when it cannot be
// written.
bool update_settings_write_check(const char* path, int on);

// The launcher's "Check for updates on start": update.ini beside the
// executable (1 when its path cannot be built).
int update_get_check_on_start(void);
void update_set_check_on_start(int on);

// The release folder of an executable: its own folder or one of the two
// above it, whichever first holds both a file "rom_identity.txt" and an
// entry "corvelquin". False when there is none; `dev_checkout` tells whether
// the folder also holds ".git".
bool update_find_release_folder(const char* exe_path, char* out, size_t size, bool* dev_checkout);

// Asks the release service. `why` gets one sentence on failure.
enum UpdateQueryResult : int {
  kUpdateQueryOk = 0,
  kUpdateQueryNoAnswer = 1,  // curl failed or took too long (offline?)
  kUpdateQueryRefused = 2,   // an answer came, but not one to act on
};
UpdateQueryResult update_query_latest(const UpdateSettings* settings, int timeout_ms, UpdateRelease* out,
                                      const char** why);

// The swap script, started and waiting for this process to exit.
struct UpdateInstaller {
  pid_t pid;    // the script
  int hold_fd;  // the end of its input pipe whose closing (this process's exit) lets it go on
};
// Downloads the release's package into a new private folder inside `root`,
// checks it, unpacks it and starts the swap script (see the top). False, with
// the folder removed and the reason in `why`, when any step fails: nothing
// outside the private folder was touched then.
bool update_start_installer(const char* root, const UpdateRelease* release, const UpdateSettings* settings,
                            UpdateInstaller* out, char* why, size_t why_size);

// The check, step by step, with what tests replace.
struct UpdateCheckHooks {
  const char* exe_path;  // null: this executable
  // The Yes/No question; 1 for Yes. Null: a message box.
  int (*ask)(const char* caption, const char* text);
  int query_timeout_ms;  // 0: kUpdateQueryTimeoutMs
};
enum UpdateOutcome : int {
  kUpdateSkipped = 0,     // no check: bad installed version, turned off, no release folder, a checkout
  kUpdateNoRelease = 1,   // the release service gave nothing usable
  kUpdateUpToDate = 2,    // nothing newer
  kUpdateDeclined = 3,    // the player said No
  kUpdateStarted = 4,     // the swap script waits for this process to exit
  kUpdateFailed = 5,      // the update could not be prepared; nothing was changed
};
UpdateOutcome update_check(const char* installed_version, const UpdateCheckHooks* hooks, UpdateInstaller* installer);

// The title's start-up check: update_check with a message box; when the
// updater started, this process ends with status 0; when it could not, a
// warning box says so and the game goes on.
void update_check_and_offer(const char* installed_version);

// The swap script's text (run with /bin/sh).
extern const char kUpdateSwapScript[];
