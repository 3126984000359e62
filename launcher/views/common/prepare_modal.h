// The window the launcher shows instead of its pages while the
// mod-preparation job runs (jobs/prep_job.h): progress, the provider's
// sentence and, for a job that reports progress, a Cancel button, which
// Escape presses too; a job without one says that Escape cannot stop it.
#pragma once

struct LauncherTheme;

// Draws the preparation window for `active_prep_job`; nothing without one.
void hux_view_prepare_modal(const LauncherTheme* theme);
// A progress bar across the available width, `height` pixels high, without
// text: the fraction when it is 0 or more, else a band that sweeps across it
// (the work's length is unknown).
void hux_view_progress_bar(float fraction, float height);
