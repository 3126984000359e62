// The release check and the update it may start, for a released copy of the
// game (a release folder that is no development checkout).
//
// The check asks the release service for the latest release (curl, started
// with an argument vector) in the background: the window never waits for
// it. When its answer names a newer release, the game offers it inside its
// window (host/app/update_offer.h). On consent the game downloads the Linux package into a
// private folder inside the release folder, showing how much came and
// letting the player cancel; it checks the package against the SHA-256 the
// release publishes, unpacks it there with the project's own ZIP reader and
// hands over to a POSIX script that waits for the game to exit, backs up the
// saves and swaps the new files in: nothing of the old install is replaced
// before the new one is whole, a failed step puts back what it moved, and
// settings, saves and save states are never overwritten. A package that is
// not the version its release names is refused. A failed install (a full
// disk, say) puts back what it replaced and starts the game again, telling
// it why (CORVELQUIN_UPDATE_FAILED).
//
// The work folder (".fwk-update-XXXXXX") is locked (flock) by whoever works
// in it: the game while downloading, then the script. While it installs,
// the script also locks the release folder itself: one install of a copy at
// a time. A second one waits for the first, then changes nothing when its
// version is in place already or older than the one the first installed
// (it says so, naming both, and starts the game as it is), and installs
// nothing over an install cut short; a Yes while another window's install
// of the copy is under way downloads nothing. A start of the game that
// finds a work folder unlocked finishes what it can: a download is removed,
// an install cut short (the script's journal) is completed or undone while a
// window shows how far it has come, the player is told which, and the
// program then in the release folder starts afresh in place of the one that
// did it (which the install may have replaced), once: it does not take up
// those installs again. One found locked with an install pending means the
// copy is being replaced: the game says so and does not run. The script
// marks a work folder whose install is over ("over") and renames it
// ".fwk-done-XXXXXX" before it removes it; a start removes what is left of
// either, or says in its log that it cannot, and plays: it neither takes up
// nor restarts for an install that is over.
//
// update.ini lies beside the executable: [Update] CheckOnStart (absent: 1; 0
// turns the check off), and for a release service of one's own
// ReleaseInfoUrl (the latest-release address) and PackageUrlPrefix (where
// its packages must lie). Plain http is accepted only to a loopback address.
// The updater itself writes RefusedRelease there: a release that is not
// offered again. Its package was refused for what it says itself (its
// version, its entries, its entry program, its archive directory):
// "<tag> sha256:<published digest>"; or the package published under that
// digest does not match it: "<tag> sha256:<published> mismatch:<received
// digest>" (an older version wrote such a refusal in the first form, which
// bars the release all the same). A download whose bytes are not the
// published ones is a failed download, offered again; MismatchedDownload
// remembers its release and the digest of what came (in the second form),
// replaced by the next mismatch and removed by a download that matches. Only
// when the same bytes come again under the same published digest is the
// release refused: different bytes each time are the way's fault, never
// the release's. Where the release publishes its package's size (GitHub's
// answer does), a download of another length is a failed download that
// nothing remembers (a way that cuts every download at one size brings the
// same wrong bytes each time): curl is told the size and stops one that
// goes past it, and only bytes of that size are compared. Neither a
// package file that would replace a folder of this install (or a folder
// that would replace a file) nor a refusal for this machine's sake (a full
// disk) is written.
//
// Main thread.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "base/checksums.h"

#include "host/app/update_release.h"

constexpr const char kUpdateIniName[] = "update.ini";
constexpr const char kUpdateDefaultReleaseInfoUrl[] =
    "https://api.github.com/repos/fablewick/fablewick-recomp/releases/latest";
constexpr const char kUpdateDefaultPackagePrefix[] = "https://github.com/fablewick/fablewick-recomp/releases/download/";
// The release's entry program, which the update starts when it is done.
constexpr const char kUpdateEntryProgram[] = "FablewickCorvelquin";
constexpr int kUpdateQueryTimeoutMs = 8000;

// update.ini as the updater reads it.
// "<tag> sha256:<64 hex digits> mismatch:<64 hex digits>" and its NUL fit.
constexpr size_t kUpdateRefusedSize = kUpdateTagSize + 160;
struct UpdateSettings {
  int check_on_start;                      // CheckOnStart; 1 when absent or not a number
  char release_info_url[kUpdateUrlSize];   // ReleaseInfoUrl, else the project's
  char package_prefix[kUpdateUrlSize];     // PackageUrlPrefix, else the project's
  char refused_release[kUpdateRefusedSize];  // RefusedRelease, else empty (also when too long)
  char mismatched_download[kUpdateRefusedSize];  // MismatchedDownload, else empty (also when too long)
  char path[1024];                         // the file these came from; empty when none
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

// Whether a copy can update at all: its executable (`exe_path`; null: this
// one) lies in a release folder that is no development checkout. Only such a
// copy asks the release service, finishes an install cut short or offers
// "Check for updates on start"; a checkout or a build folder never does. The
// release folder goes to `root` when it is not null.
bool update_copy_updates(const char* exe_path, char* root, size_t size);

// Asks the release service. `why` gets one sentence on failure.
enum UpdateQueryResult : int {
  kUpdateQueryOk = 0,
  kUpdateQueryNoAnswer = 1,  // curl failed or took too long (offline?)
  kUpdateQueryRefused = 2,   // an answer came, but not one to act on
};
UpdateQueryResult update_query_latest(const UpdateSettings* settings, int timeout_ms, UpdateRelease* out,
                                      const char** why);

// The same question without waiting: begun, then polled.
struct UpdateQuery {
  pid_t pid;             // curl, 0 when none runs
  int fd;                // the memory file curl writes the answer into
  uint64_t deadline_ms;  // monotonic; curl is killed after it
};
// False (with `why`) when the question cannot be asked at all.
bool update_query_begin(const UpdateSettings* settings, int timeout_ms, UpdateQuery* q, const char** why);
// Waits at most `wait_ms` for the answer: kUpdateQueryPending while curl
// runs, else the result (the query is then over).
constexpr int kUpdateQueryPending = -1;
int update_query_poll(UpdateQuery* q, int wait_ms, const UpdateSettings* settings, UpdateRelease* out,
                      const char** why);
// Stops curl and forgets the question.
void update_query_cancel(UpdateQuery* q);

// The swap script, started and waiting for this process to exit.
struct UpdateInstaller {
  pid_t pid;    // the script
  int hold_fd;  // the end of its input pipe whose closing (this process's exit) lets it go on
};

// The download, step by step: curl writes into a pipe this process reads,
// the bytes go into the package file and its SHA-256 as they come. curl dies
// with this process (also while nothing comes) and holds none of its
// descriptors but the pipe.
struct UpdateDownload {
  char root[1024];
  char work[1100];          // the private work folder
  UpdateRelease release;
  char settings_path[1024]; // update.ini, where a refused release is remembered
  pid_t curl;               // 0 once reaped
  int from_curl;            // the pipe's read end
  int file_fd;              // work/package.zip
  int status_fd;            // a memory file curl writes the HTTP status into
  int lock_fd;              // the lock on the work folder
  Sha256Stream sha;
  uint64_t bytes;           // received so far
  uint64_t started_ms, last_data_ms;  // monotonic
  uint64_t deadline_ms;
};
// The step of an update that failed, which the player is told first.
enum UpdateStep : int {
  kUpdateStepDownload = 0,  // the package could not be fetched whole
  kUpdateStepCheck = 1,     // the package is not the published one, or not one to install
  kUpdateStepUnpack = 2,    // its archive could not be unpacked
  kUpdateStepStart = 3,     // the install script's files could not be written, or it could not be started
  kUpdateStepOtherWindow = 4,  // another window of the game installs this copy's update, or installed it
};
enum UpdateDownloadState : int {
  kUpdateDownloadRunning = 0,
  kUpdateDownloadDone = 1,    // every byte is in; update_download_install goes on
  kUpdateDownloadFailed = 2,  // the reason in `why`; the work folder is removed
};
// Creates the work folder and starts curl. False (reason in `why`, nothing
// left behind) when the release or the folder is refused, or when nothing is
// to be done here: another window of the game installs an update of the
// copy now, or installed this release while this game ran (`step`, when not
// null, then says kUpdateStepOtherWindow).
bool update_download_begin(const char* root, const UpdateRelease* release, const UpdateSettings* settings,
                           UpdateDownload* d, char* why, size_t why_size, UpdateStep* step = nullptr);
// Whether the copy in the release folder `root` already holds `version` or
// a newer one (its corvelquin/version.txt says so): installed while this
// game ran, by another window's update.
bool update_copy_holds(const char* root, const UpdateVersion* version);
// Takes what came within `wait_ms`.
UpdateDownloadState update_download_step(UpdateDownload* d, int wait_ms, char* why, size_t why_size);
// Stops curl and removes the work folder.
void update_download_cancel(UpdateDownload* d);
// After kUpdateDownloadDone: checks the SHA-256, unpacks, lists the files and
// starts the swap script. False (the work folder removed) with the reason
// and the step that failed (`step` may be null); a package refused for what
// it says itself, or whose bytes came twice the same and not the published
// ones, has its release remembered in update.ini (RefusedRelease), and the
// reason then ends saying it is not offered again.
bool update_download_install(UpdateDownload* d, UpdateInstaller* out, char* why, size_t why_size,
                             UpdateStep* step = nullptr);

// Downloads the release's package into a new private folder inside `root`,
// checks it, unpacks it and starts the swap script (see the top). False, with
// the folder removed and the reason in `why`, when any step fails: nothing
// outside the private folder was touched then (but update.ini's notes), and
// `step` (when not null) says which step failed.
bool update_start_installer(const char* root, const UpdateRelease* release, const UpdateSettings* settings,
                            UpdateInstaller* out, char* why, size_t why_size, UpdateStep* step = nullptr);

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
  kUpdatePending = 6,     // update_check_begin: the question is out
  kUpdateAvailable = 7,   // update_check_poll: a newer release, to be offered
  kUpdateRefusedBefore = 8,  // a newer release whose package was refused before: not offered
};
// Everything at once, waiting for each step (tests; `why` and `step` may be
// null; they are set for kUpdateFailed).
UpdateOutcome update_check(const char* installed_version, const UpdateCheckHooks* hooks, UpdateInstaller* installer,
                           char* why = nullptr, size_t why_size = 0, UpdateStep* step = nullptr);

// The check without waiting: begun at start-up, polled from the main loop.
struct UpdateCheck {
  char installed[kUpdateTagSize];
  UpdateVersion have;
  char root[1024];
  UpdateSettings settings;
  UpdateQuery query;
  UpdateRelease latest;
};
// kUpdateSkipped, or kUpdatePending with the question asked.
UpdateOutcome update_check_begin(const char* installed_version, const UpdateCheckHooks* hooks, UpdateCheck* c);
// kUpdatePending, kUpdateNoRelease, kUpdateUpToDate, kUpdateRefusedBefore or
// kUpdateAvailable.
UpdateOutcome update_check_poll(UpdateCheck* c, int wait_ms);
// The offer's question for `c->latest`.
void update_offer_text(const UpdateCheck* c, char* text, size_t size);
extern const char kUpdateOfferCaption[];
// What the player is told when an update did not start: a heading that
// names the step that failed ("The update could not be downloaded. The game
// will run as is."), then the reason.
void update_refusal_text(UpdateStep step, const char* reason, char* text, size_t size);
extern const char kUpdateWarningCaption[];

// Work folders an earlier run left in the release folder `root`.
enum UpdateRecovery : int {
  kUpdateRecoveryNone = 0,        // none was left
  kUpdateRecoveryCleaned = 1,     // an abandoned download was removed
  kUpdateRecoveryCompleted = 2,   // an install cut short was finished
  kUpdateRecoveryRolledBack = 3,  // an install cut short was undone: the copy is as it was
  kUpdateRecoveryDamaged = 4,     // it could not be put right; the replaced files wait in the work folder
  kUpdateRecoveryBusy = 5,        // an install is running now: this copy is being replaced
};
// How far an install being finished has come: `phase` "starting",
// "placing" or "replacing", `done` of `total` files. Called at least every
// 100 ms while the script runs.
typedef void (*UpdateRecoverProgressFn)(void* ctx, const char* version, const char* phase, int done, int total);
// Looks at each work folder once; `text` gets what the player is told (empty
// for None and Cleaned). The worst outcome is returned. Work folders whose
// install the start that restarted this process finished are left alone.
// While no download or install holds a work folder and the copy's lock is
// free, save backups a killed install left incomplete
// (save-backups/*_before_*.incomplete) are removed without a word to the
// player. An install cut short is undone from its journal (what it kept in
// old/, the NAME.fwk-new files it placed) also when its list of files can
// no longer be read; a folder of the copy the player cannot read (another
// user's) is then said in the log and left out, not taken for a failed
// undo.
UpdateRecovery update_recover(const char* root, char* text, size_t size, UpdateRecoverProgressFn progress = nullptr,
                              void* ctx = nullptr);
// Whether a work folder in `root` holds an install cut short that nobody
// works on: update_recover would run the install script.
bool update_recovery_pending(const char* root);

// The title's start-up, before anything of the session is written: an
// install left unfinished is completed or undone (a window shows the
// progress, a box says which) and the installed program replaces this
// process, with the same arguments; one that could be neither ends this
// process (status 1) after saying what to do; while another process
// installs, a box says so and this process ends with status 0. An
// executable inside an update's work folder never runs. A start that an
// install which failed (or a start that undid one) began says why the
// update did not happen and does not offer it again before the next
// start; any other begins the background check.
void update_start_up(const char* installed_version);
// The check update_start_up began, while its answer is awaited; null
// otherwise (host/app/update_offer.h polls it).
UpdateCheck* update_background_check(void);
// Forgets it (stopping curl): the offer was made, or the game ends.
void update_background_done(void);

// The swap script's text (run with /bin/sh).
extern const char kUpdateSwapScript[];
