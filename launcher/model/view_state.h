// Flags the pages hand to one another from frame to frame (UI thread only).
// They live below the pages because the card table and the automation
// script read and set them too.
#pragma once
#include <cstdint>

// Set by the home page before the game card in its two-column layout without
// a save card: the game card keeps its full column height.
extern bool game_card_fills_column;
// Read and cleared by the save card: the memory-card tiles fill the column.
extern bool save_card_tall;
// Written by the settings page each frame it draws; read by the video and
// audio cards. Keeps its last value while another page shows.
extern bool hux_settings_two_columns;
// The mod manager's selected feature (provider order).
extern int32_t mods_selected_feature;
