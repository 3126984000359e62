fw_add_rom(NAME smoke CONFIG lorom32k.cfg SOURCES smoke.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
