# Idle-frame fixture (a main line that waits in work RAM for the NMI's flag)
# on a plain board and on each coprocessor board, for the idle-frame
# benchmark: the board comes from the header alone. idle_hdma: the plain
# board with HDMA on every visible line.
foreach(board plain:0 superfx:1 sa1:2 cx4:3)
  string(REPLACE ":" ";" pair ${board})
  list(GET pair 0 name)
  list(GET pair 1 number)
  fw_add_rom(NAME idle_${name} CONFIG lorom32k.cfg SOURCES idle.s DEFINES BOARD=${number}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
endforeach()
fw_add_rom(NAME idle_hdma CONFIG lorom32k.cfg SOURCES idle.s DEFINES BOARD=0 HDMA=1
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
