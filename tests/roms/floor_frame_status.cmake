# Interpreter-floor fixture: STAT77/STAT78 at each NMI with too many sprites, then none, interlace on.
fw_add_rom(NAME floor_frame_status CONFIG lorom32k.cfg SOURCES floor_frame_status.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
