# Interpreter-floor fixture: PPU port latches set once and carried from frame to frame.
fw_add_rom(NAME floor_latches CONFIG lorom32k.cfg SOURCES floor_latches.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
