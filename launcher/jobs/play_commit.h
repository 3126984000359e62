// PLAY: before the game starts, the mod system commits its plan for the ROM
// that will be launched (checks the ROM against the mods' targets, resolves
// the features, writes the mod state, applies the resources), through the
// provider table the model holds. A provider that prepares in the background
// gets a mod-preparation job (prep_job.h) instead, and auto-prepare asks it
// ahead of PLAY.
//
// Every failure ends as one sentence in the model's status line (the
// provider's own, else "The mod operation failed."), also written to standard
// error, and the Mods page opens so the player can fix the selection; the
// launcher stays open and PLAY stays available. UI thread only.
#pragma once
#include <cstdint>

#include "launcher/jobs/prep_job.h"
#include "launcher/model/launcher_model.h"

// Over a paused game the main button goes back to
// that game as it stands, passing over the chosen file: none is chosen, the
// game cannot play it (hux_model_content_unplayable), or it is another path
// to the paused ROM's bytes. The card still shows why a file was refused.
// A running setup job changes none of this: it only greys the button.
bool hux_view_play_resumes_as_is(const LauncherModel* model);
// PLAY (or RESUME over a paused game) is clickable: the content is ready,
// PLAY would first ask to prepare the BIOS, or it resumes the paused game
// as it stands; never while a setup job runs.
bool hux_view_play_enabled(const LauncherModel* model);
// The footer's PLAY click: over a paused game that resumes as it stands,
// what closing the window does (hux_view_close_over_game); else the BIOS
// popup when the BIOS must be prepared first; else the patched ROM is
// prepared and the plan committed (hux_view_play_commit); a failed patch
// opens the Mods page, where the patch section shows why. Nothing when PLAY
// is not enabled.
void hux_view_play_pressed(LauncherModel* model);

// The PLAY commit: success sets the launch result to PLAY (at once, or when
// the armed job succeeds); failure leaves the sentence and the Mods page.
// Ignored while a preparation job runs.
void hux_view_play_commit(LauncherModel* model);
// The commit without a running frame loop: the provider's commit for the
// launch path, then the BIOS check when the console uses one. False with the
// sentence in the status line (and on standard error). A null model: true.
bool hux_view_commit_direct(LauncherModel* model);

// A close request over a paused game (the window's close, Escape) goes back
// to that game, whatever ROM the pages chose (only PLAY, then labelled
// RESTART, changes it): once the plan is committed for the paused game's
// ROM, true with the launch result set to PLAY and `resumes_paused_game` set
// (run_window then hands back that ROM and rom.cfg stays). A failed commit
// keeps the launcher open (false) with the sentence showing on the Mods
// page; a second close after such a failure resumes the game all the same.
// `job` may be null (no frame loop).
bool hux_view_close_over_game(PrepJob* job, LauncherModel* model);
// The same for a close the loop ends on (the window goes): the game resumes
// whatever the commit answers; a failure only leaves its sentence.
void hux_view_resume_on_close(LauncherModel* model);

// ---- The frame loop's side, once per frame

// First thing in a pass, before the loop tests whether to go on: collects a
// finished job into the model (a canceled or failed one leaves its sentence
// and the Mods page; a successful one clears the status line and, when it
// came from PLAY, starts the game) and answers a close request over a paused
// game (hux_view_close_over_game; a failed commit clears `close_requested`).
// True when the loop must end now: a close request or a launch result, with
// no worker left.
bool hux_prep_job_collect(PrepJob* job, LauncherModel* model, uint8_t* close_requested);
// Asks an asynchronous provider ahead of PLAY whether the launch path needs
// preparation, and arms a job (that does not start the game) when it does. A
// request that failed is not repeated for the same provider and path; the
// same provider, path and plan handle are asked only once. The frame loop
// calls it only when no worker runs, nothing is decided, no close is
// pending, content is selected, no setup job runs, the page is not a netplay
// page, and no item is active and no popup open.
void hux_view_auto_prepare(LauncherModel* model);
