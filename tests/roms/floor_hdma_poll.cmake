# Interpreter-floor fixtures: VBlank polled on RDNMI under HDMA on every visible line, on lines
# 0-129 and without HDMA, and on HVBJOY the same three ways; then HDMA on two channels, on an
# indirect channel, on two indirect channels, HVBJOY polled under two channels, and the code run as
# FastROM under HDMA on every visible line, on lines 0-129 and, RDNMI and HVBJOY polled, without
# HDMA. Each entry: the ROM's name, then its defines.
set(floor_hdma_poll_builds
    "floor_hdma_poll"
    "floor_hdma_poll_130\;HDMA_LINES=130"
    "floor_rdnmi_poll\;HDMA_LINES=0"
    "floor_hvbjoy_poll\;POLL_HVBJOY=1"
    "floor_hvbjoy_poll_130\;HDMA_LINES=130\;POLL_HVBJOY=1"
    "floor_hvbjoy_poll_0\;HDMA_LINES=0\;POLL_HVBJOY=1"
    "floor_hdma_poll_2ch\;CHANNELS=2"
    "floor_hdma_poll_ind\;INDIRECT=1"
    "floor_hdma_poll_2ch_ind\;CHANNELS=2\;INDIRECT=1"
    "floor_hvbjoy_poll_2ch\;CHANNELS=2\;POLL_HVBJOY=1"
    "floor_hdma_poll_fast\;FASTROM=1"
    "floor_hdma_poll_130_fast\;HDMA_LINES=130\;FASTROM=1"
    "floor_rdnmi_poll_fast\;HDMA_LINES=0\;FASTROM=1"
    "floor_hvbjoy_poll_0_fast\;HDMA_LINES=0\;POLL_HVBJOY=1\;FASTROM=1")
foreach(build ${floor_hdma_poll_builds})
  list(POP_FRONT build name)
  fw_add_rom(NAME ${name} CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES ${build}
             DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
endforeach()
