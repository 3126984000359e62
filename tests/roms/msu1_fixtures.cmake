# MSU-1 fixtures of the floor game side's tests: a track's length in frames,
# and the data port read by DMA.
fw_add_rom(NAME msu1_track CONFIG lorom32k.cfg SOURCES msu1_track.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME msu1_dma CONFIG lorom32k.cfg SOURCES msu1_dma.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
