fw_add_rom(NAME sa1_program CONFIG lorom32k.cfg SOURCES sa1_program.s
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/sa1.inc)
