# Interpreter-floor fixture: long DMAs again and again, and the samples the S-DSP makes meanwhile.
fw_add_rom(NAME floor_dma_sound CONFIG lorom32k.cfg SOURCES floor_dma_sound.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
