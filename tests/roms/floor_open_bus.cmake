# Interpreter-floor fixture: open-bus bits of RDNMI, TIMEUP and HVBJOY.
fw_add_rom(NAME floor_open_bus CONFIG lorom32k.cfg SOURCES floor_open_bus.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
