# Sprite size fixture: OBSEL size codes 6 and 7 and the tile limit on them.
fw_add_rom(NAME ppu_sprite_sizes CONFIG lorom32k.cfg SOURCES ppu_sprite_sizes.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/dma0.inc)
