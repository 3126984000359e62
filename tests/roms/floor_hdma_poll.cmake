# Interpreter-floor fixtures: VBlank polled on RDNMI under HDMA on every visible line, on lines
# 0-129 and without HDMA, and on HVBJOY the same three ways.
fw_add_rom(NAME floor_hdma_poll CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hdma_poll_130 CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES HDMA_LINES=130
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_rdnmi_poll CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES HDMA_LINES=0
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hvbjoy_poll CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES POLL_HVBJOY=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hvbjoy_poll_130 CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES HDMA_LINES=130 POLL_HVBJOY=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hvbjoy_poll_0 CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES HDMA_LINES=0 POLL_HVBJOY=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
# HDMA on two channels, on an indirect channel, on two indirect channels, HVBJOY polled under two
# channels, and the code run as FastROM.
fw_add_rom(NAME floor_hdma_poll_2ch CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES CHANNELS=2
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hdma_poll_ind CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES INDIRECT=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hdma_poll_2ch_ind CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES CHANNELS=2 INDIRECT=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hvbjoy_poll_2ch CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES CHANNELS=2 POLL_HVBJOY=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
fw_add_rom(NAME floor_hdma_poll_fast CONFIG lorom32k.cfg SOURCES floor_hdma_poll.s DEFINES FASTROM=1
           DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
