# Hires text fixture: mode 5 text over a background, interlace and sprites.
fw_add_rom(NAME ppu_hires_text CONFIG lorom32k.cfg SOURCES ppu_hires_text.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/dma0.inc)
