# The demo ROM that scripts/run plays when no ROM is given.
fw_add_rom(NAME demo CONFIG demo/demo.cfg
  SOURCES demo/main.s demo/graphics.s demo/sound.s
  INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/demo
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc
          ${CMAKE_CURRENT_SOURCE_DIR}/demo/demo_ram.inc
          ${CMAKE_CURRENT_SOURCE_DIR}/demo/spc700.inc)
