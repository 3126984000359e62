# Interpreter-floor fixtures: a general DMA across lines where HDMA works, started by an 8-bit write to
# $420B and by a 16-bit write to the pair $420A/$420B, and a longer one (640 bytes) from the 8-bit write.
fw_add_rom(NAME floor_dma_across_hdma CONFIG lorom32k.cfg SOURCES floor_dma_across_hdma.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_dma_pair_write CONFIG lorom32k.cfg SOURCES floor_dma_across_hdma.s DEFINES PAIR_WRITE=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_dma_640_across_hdma CONFIG lorom32k.cfg SOURCES floor_dma_across_hdma.s DEFINES BYTES=640
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
