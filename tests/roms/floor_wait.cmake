# Wait-loop fixture for the interpreter floor: every kind of wait a game
# spins in, one after another (the wait-loop gates must not change a thing).
fw_add_rom(NAME floor_wait CONFIG hirom64k.cfg SOURCES floor_wait.s MAPPING hirom
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
