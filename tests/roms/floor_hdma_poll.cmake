# Interpreter-floor fixture: VBlank polled on RDNMI under HDMA on every visible line.
fw_add_rom(NAME floor_hdma_poll CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
