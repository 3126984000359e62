fw_add_rom(NAME dsp_gain CONFIG lorom32k.cfg SOURCES dsp_gain.s
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/apu_ipl.inc)
