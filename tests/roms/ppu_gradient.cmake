# Per-line palette fixture: a backdrop gradient by HDMA and by H-IRQ DMA.
fw_add_rom(NAME ppu_gradient CONFIG lorom32k.cfg SOURCES ppu_gradient.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
