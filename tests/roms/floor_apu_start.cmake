# Interpreter-floor fixture: the SPC700 counts from a frame's start to a mid-frame port write.
fw_add_rom(NAME floor_apu_start CONFIG lorom32k.cfg SOURCES floor_apu_start.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/apu_ipl.inc)
