fw_add_rom(NAME apu_upload CONFIG lorom32k.cfg SOURCES apu_upload.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/apu_ipl.inc)
