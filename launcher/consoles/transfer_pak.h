// The Game Boy cartridge in each seat's Transfer Pak (N64 family): the
// cartridge ROM and save per seat, whether the pak is plugged in, and what
// the host's cartridge hook says about the cartridge. Dormant for this SNES
// title.
#pragma once
#include "launcher/model/launcher_model.h"

// 1 when the seat has a Transfer Pak: switched on, or following a cartridge
// ROM that is set; 0 otherwise and for a seat without a pak slot.
int hux_model_seat_pak_kind(const LauncherModel* model, int seat);
void hux_model_toggle_tpak(LauncherModel* model, int seat);
void hux_model_set_tpak_cart_rom(LauncherModel* model, int seat, const char* path);
// Empty: the runtime's default save.
void hux_model_set_tpak_cart_save(LauncherModel* model, int seat, const char* path);
void hux_model_remove_tpak_cart(LauncherModel* model, int seat);
void hux_model_probe_tpak_cart(LauncherModel* model, int seat);
