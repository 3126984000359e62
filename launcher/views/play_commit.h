// The PLAY commit: before the game starts, the mod system commits its plan
// for the ROM that will be launched (checks the ROM against the mods'
// targets, resolves the features, writes the mod state, applies resources)
// through the model's mod provider. The footer's PLAY (or RESUME) runs it,
// and so does closing the launcher over a paused game.
//
// This host's provider commits synchronously on the UI thread. UI thread only.
#pragma once

struct LauncherModel;

// PLAY's commit once the footer's own checks have passed. Success clears the
// status line and sets the launch result to PLAY; a failure leaves one
// sentence in the status line (the provider's, else "The mod operation
// failed."), logs it, and opens the Mods page so the player can fix the
// selection. A model without a provider (or one without a commit) succeeds.
void hux_view_play_commit(LauncherModel* model);
// The commit alone, also where no frame loop runs: true on success (and for
// a null model); false with the sentence in the status line. When the
// console uses a BIOS that the host can check, an unverified BIOS fails it
// too, with the BIOS message.
bool hux_view_commit_direct(LauncherModel* model);
