fw_add_rom(NAME msu1_probe CONFIG lorom32k.cfg SOURCES msu1_probe.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
