# Interpreter-floor fixture: H/V counters latched across line 240 in even and odd frames.
fw_add_rom(NAME floor_short_line CONFIG lorom32k.cfg SOURCES floor_short_line.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
