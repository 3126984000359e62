/*
 * Keeps each seat's Transfer Pak state in the model's settings: an override per seat (1 on, -1
 * off, any other value follows the ROM), a cartridge ROM path and a save path, plus a cached
 * identification of the cartridge. Setting either path, or removing the cartridge, writes the
 * settings and then re-probes, so the cached info always follows the current paths. Probing clears
 * the cache first and fills it only when the host's hook succeeds.
 */
#include "launcher/consoles/transfer_pak.h"

#include "launcher/bindings/seats.h"
#include "launcher/text_copy.h"

namespace {

// The probe checks seats against this fixed bound rather than the local seat count, so it can
// refresh any row, even for a seat that has no pak slot.
constexpr int kPakSeats = 4;  // tpak_cart, tpak_rom and tpak_override rows

// Seats with a controller-pak slot are the local seats.
bool seat_has_pak_slot(const LauncherModel* m, int seat) {
  // A null model or a seat outside 0..local count gives false, and each public setter then does
  // nothing.
  return m && seat >= 0 && seat < hux_model_local_seat_count(m);
}

}  // namespace

int hux_model_seat_pak_kind(const LauncherModel* m, int seat) {
  if (!seat_has_pak_slot(m, seat)) return 0;
  // An override of 1 forces the pak on and -1 forces it off; any other value, such as 0, follows
  // whether a cartridge ROM is set. For example, override 0 with a ROM path gives 1.
  const int32_t override_kind = m->settings.tpak_override[seat];
  if (override_kind == 1) return 1;
  if (override_kind == -1) return 0;
  return m->settings.tpak_rom[seat][0] ? 1 : 0;
}

void hux_model_toggle_tpak(LauncherModel* m, int seat) {
  if (!seat_has_pak_slot(m, seat)) return;
  // Writes the opposite of the effective state as an explicit override, so a pak implied by a ROM
  // can be switched off (1 becomes -1). No probe is needed because no path changed.
  m->settings.tpak_override[seat] = hux_model_seat_pak_kind(m, seat) ? -1 : 1;
}

void hux_model_set_tpak_cart_rom(LauncherModel* m, int seat, const char* path) {
  if (!seat_has_pak_slot(m, seat)) return;
  hux_copy_text(m->settings.tpak_rom[seat], path);
  // A non-empty ROM switches the pak on explicitly; clearing the path leaves the override as it
  // stood.
  if (path && *path) m->settings.tpak_override[seat] = 1;
  hux_model_probe_tpak_cart(m, seat);
}

void hux_model_set_tpak_cart_save(LauncherModel* m, int seat, const char* path) {
  if (!seat_has_pak_slot(m, seat)) return;
  hux_copy_text(m->settings.tpak_save[seat], path);
  hux_model_probe_tpak_cart(m, seat);
}

void hux_model_remove_tpak_cart(LauncherModel* m, int seat) {
  if (!seat_has_pak_slot(m, seat)) return;
  m->settings.tpak_rom[seat][0] = '\0';
  m->settings.tpak_save[seat][0] = '\0';
  // Override 0 puts the seat back to following the ROM, which is now empty, so the pak kind
  // becomes 0.
  m->settings.tpak_override[seat] = 0;
  hux_model_probe_tpak_cart(m, seat);
}

void hux_model_probe_tpak_cart(LauncherModel* m, int seat) {
  if (!m || seat < 0 || seat >= kPakSeats) return;
  // Cleared before any early return, so a seat with no hook, no ROM or a failed hook is left with
  // an empty record and identified 0.
  m->tpak_cart[seat] = TpakCartInfo{};
  m->tpak_cart_identified[seat] = 0;
  if (!m->tpak_cart_hook || !m->settings.tpak_rom[seat][0]) return;
  TpakCartInfo info{};
  // An empty save path is passed as null.
  const char* save = m->settings.tpak_save[seat][0] ? m->settings.tpak_save[seat] : nullptr;
  if (!m->tpak_cart_hook(m->settings.tpak_rom[seat], save, &info)) return;
  // The hook's strings are terminated here, because it may fill each buffer to the end.
  info.title[sizeof info.title - 1] = '\0';
  info.save_description[sizeof info.save_description - 1] = '\0';
  info.cart_id[sizeof info.cart_id - 1] = '\0';
  m->tpak_cart[seat] = info;
  m->tpak_cart_identified[seat] = 1;
}
