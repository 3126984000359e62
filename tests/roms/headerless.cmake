fw_add_rom(NAME headerless CONFIG lorom32k.cfg SOURCES headerless.s MAPPING none
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
