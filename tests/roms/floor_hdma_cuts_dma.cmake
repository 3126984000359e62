# Interpreter-floor fixture: a general DMA of $FFFF bytes on a channel whose HDMA is enabled.
fw_add_rom(NAME floor_hdma_cuts_dma CONFIG lorom32k.cfg SOURCES floor_hdma_cuts_dma.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
