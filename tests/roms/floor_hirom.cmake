# HiROM fixture for the floor game side: high-bank ROM reads and battery RAM.
fw_add_rom(NAME floor_hirom CONFIG hirom64k.cfg SOURCES floor_hirom.s MAPPING hirom
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
