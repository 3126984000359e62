// Flags the pages hand to one another from frame to frame (file-scope state
// of the views; UI thread only).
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
