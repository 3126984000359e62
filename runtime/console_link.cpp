/*
 * Fills the console core's hook table so that APU port traffic reaches the APU sync, frames and
 * VRAM writes the frame driver, audio events apustats, and bridge state the interpreter bridge.
 */
#include "runtime/console_link.h"

#include "base/apustats.h"
#include "core/console_hooks.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/host_link.h"
#include "runtime/interp_bridge.h"

namespace {

void apu_port_write(Snes*, uint8_t b_address, uint8_t value) {
  // The core passes only the B-bus byte; OR-ing 0x2100 gives the full address, so 0x40 becomes
  // 0x2140.
  recomp_apu_port_write(uint16_t(0x2100 | b_address), value);
}

bool bridge_active() { return interp_bridge_active() != 0; }

}  // namespace

void recomp_install_console_hooks(void) {
  ConsoleHooks& h = g_console_hooks;
  h.apu_port_read = recomp_apu_port_read;
  h.apu_port_write = apu_port_write;
  h.bridge_active = bridge_active;
  h.frame_counter = recomp_frame_counter;
  h.vram_write = recomp_note_vram_write;
  h.apu_context = apustats_set_context;
  h.spc_port_read = apustats_spc_port_read;
  h.spc_port_write = apustats_spc_port_write;
  h.cpu_port_write = apustats_cpu_port_write;
  h.dsp_register = apustats_note_dsp_event;
  h.dsp_block = apustats_note_block;
  h.dsp_consume = apustats_note_consume;
  // apustats reads the frame counter through its own source, set here apart from the hook table.
  apustats_set_frame_source(recomp_frame_counter);
}
