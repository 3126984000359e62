# Pseudo-hires colour math fixture: both halves of a column take colour math.
fw_add_rom(NAME ppu_hires_math CONFIG lorom32k.cfg SOURCES ppu_hires_math.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/dma0.inc)
