/*
 * Defines the shared host hook record and passes each VRAM word write on to the mods' hook, if one
 * is set.
 */
#include "runtime/host_link.h"

RecompHostHooks g_recomp_host_hooks;

void recomp_note_vram_write(uint16_t word_address) {
  if (g_recomp_host_hooks.mods_vram_write) g_recomp_host_hooks.mods_vram_write(word_address);
}
