# Interpreter-floor fixture: a main line that plots into a work-RAM bitmap
# without pause, 128 moving sprites, bitmap and sprite table DMA every frame.
fw_add_rom(NAME floor_plot CONFIG lorom32k.cfg SOURCES floor_plot.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
