# Interpreter-floor fixture: RDNMI read at every phase across the start of VBlank.
fw_add_rom(NAME floor_rdnmi_phase CONFIG lorom32k.cfg SOURCES floor_rdnmi_phase.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
