# Interpreter-floor fixture: a DMA that holds the CPU across several VBlanks.
fw_add_rom(NAME floor_long_dma CONFIG lorom32k.cfg SOURCES floor_long_dma.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
