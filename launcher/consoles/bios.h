// The console BIOS of the disc consoles of the launcher family: choosing and
// verifying it through the host's hooks, and the switch between a retail
// BIOS (which a build may first have to compile in) and the free replacement
// BIOS the host calls OpenBIOS (an empty `bios_path`). Dormant for this SNES
// title, whose host uses no BIOS.
//
// Paths compare exactly: on Linux two names that differ only in letter case
// are two files.
#pragma once
#include "launcher/model/launcher_model.h"

// Recomputes the BIOS state (bios_ok, the message and its flags).
void hux_model_verify_bios(LauncherModel* model);
// The picker's choice: a retail BIOS that is not in the build asks first
// ("Switch BIOS?"), an unusable file leaves an error, a usable one is taken.
void hux_model_select_bios(LauncherModel* model, const char* path);
// Takes the path as the BIOS (made absolute), verifies it and saves the selections.
void hux_model_set_bios_path(LauncherModel* model, const char* path);
void hux_model_restore_previous_bios(LauncherModel* model);
void hux_model_confirm_bios_switch(LauncherModel* model);
void hux_model_cancel_bios_switch(LauncherModel* model);

bool hux_model_bios_card_visible(const LauncherModel* model);
bool hux_model_bios_missing(const LauncherModel* model);
// PLAY must first prepare the chosen retail BIOS.
bool hux_model_play_needs_bios_prepare(const LauncherModel* model);
void hux_model_show_bios_popup(LauncherModel* model);
void hux_model_dismiss_bios_popup(LauncherModel* model);
void hux_model_bios_popup_prepare(LauncherModel* model);
void hux_model_bios_popup_use_openbios(LauncherModel* model);
bool hux_model_can_prepare_bios(const LauncherModel* model);
const char* hux_model_prepare_bios_label(const LauncherModel* model);
const char* hux_model_prepare_this_bios_label(const LauncherModel* model);
const char* hux_model_bios_not_in_build_text(const LauncherModel* model);
