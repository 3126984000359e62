fw_add_rom(NAME cpu_program CONFIG lorom32k.cfg SOURCES cpu_program.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
