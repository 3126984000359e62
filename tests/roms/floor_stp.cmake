# Interpreter-floor fixture: STP halts the CPU until reset.
fw_add_rom(NAME floor_stp CONFIG lorom32k.cfg SOURCES floor_stp.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
