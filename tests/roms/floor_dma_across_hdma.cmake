# Interpreter-floor fixture: a general DMA across lines where HDMA works.
fw_add_rom(NAME floor_dma_across_hdma CONFIG lorom32k.cfg SOURCES floor_dma_across_hdma.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
