/*
 * Shared page flags; the settings page starts two-column and the other flags start cleared.
 */
#include "launcher/model/view_state.h"

bool game_card_fills_column = false;
bool save_card_tall = false;
bool hux_settings_two_columns = true;
int32_t mods_selected_feature = 0;
