// The room's mod popups: "Lobby Mods" (the host picks the features everyone
// runs; a guest sees the host's plan, what is missing here and can fetch it
// from the host after confirming each download) and "Mod files needed" (the
// files the plan's mods need from this player's own copies of other games).
// UI thread only, inside a Dear ImGui frame.
#pragma once
#include <imgui.h>

#include "host/app/netplay_service.h"
#include "mods/mod_launcher_provider.h"

struct LauncherModel;
struct LauncherTheme;

void hux_view_lobby_mods(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table, bool host);
void hux_view_lobby_mod_files(LauncherModel* model, const LauncherTheme* theme, const NetplayServiceTable* table,
                              bool host);
// The round download button of a plan row (`size` square); never clicked
// while disabled. The tooltip (may be empty) shows while hovered.
bool hux_view_get_button(const char* id, float size, bool enabled, const LauncherTheme* theme, const char* tooltip);
// Tests: forgets the popups' own state (the files last asked for, a
// download waiting for its confirmation).
void hux_view_lobby_mods_reset(void);
