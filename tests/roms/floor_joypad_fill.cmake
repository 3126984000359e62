# Interpreter-floor fixture: $4218/$4219 read during the automatic joypad read.
fw_add_rom(NAME floor_joypad_fill CONFIG lorom32k.cfg SOURCES floor_joypad_fill.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
