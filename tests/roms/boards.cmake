# One fixture per coprocessor board, for the floor game side's board tests
# (and superfx_busy for the SuperFX benchmark).
set(board_incs ${CMAKE_CURRENT_SOURCE_DIR}/header.inc ${CMAKE_CURRENT_SOURCE_DIR}/show.inc)
fw_add_rom(NAME board_superfx CONFIG lorom32k_ext.cfg SOURCES board_superfx.s
  DEPENDS ${board_incs} ${CMAKE_CURRENT_SOURCE_DIR}/gsu.inc)
fw_add_rom(NAME superfx_busy CONFIG lorom32k.cfg SOURCES superfx_busy.s
  DEPENDS ${board_incs} ${CMAKE_CURRENT_SOURCE_DIR}/gsu.inc)
# The GSU's screen modes: every colour depth at every screen height.
foreach(bpp 2 4 8)
  foreach(lines 128 160 192)
    fw_add_rom(NAME superfx_${bpp}bpp_${lines} CONFIG lorom32k_ext.cfg SOURCES superfx_modes.s
      DEFINES BPP=${bpp} LINES=${lines} DEPENDS ${board_incs} ${CMAKE_CURRENT_SOURCE_DIR}/gsu.inc)
  endforeach()
endforeach()
fw_add_rom(NAME board_sa1 CONFIG lorom32k.cfg SOURCES board_sa1.s DEPENDS ${board_incs} ${CMAKE_CURRENT_SOURCE_DIR}/sa1.inc)
fw_add_rom(NAME board_dsp1 CONFIG lorom32k.cfg SOURCES board_dsp1.s DEPENDS ${board_incs})
fw_add_rom(NAME board_dsp1_hirom CONFIG hirom64k.cfg SOURCES board_dsp1.s MAPPING hirom DEFINES HIROM
  DEPENDS ${board_incs})
fw_add_rom(NAME board_cx4 CONFIG lorom32k.cfg SOURCES board_cx4.s DEPENDS ${board_incs})
fw_add_rom(NAME board_msu1 CONFIG lorom32k.cfg SOURCES board_msu1.s DEPENDS ${board_incs})

# The S-DD1 fixture's compressed blocks, made at build time by our own
# compressor from formulas (sdd1_fixture_data.h).
add_executable(fw_sdd1pack sdd1pack.cpp ${PROJECT_SOURCE_DIR}/tests/support/sdd1_encoder.cpp)
target_include_directories(fw_sdd1pack PRIVATE ${PROJECT_SOURCE_DIR})
set(sdd1_blocks ${CMAKE_CURRENT_BINARY_DIR}/sdd1_blocks.inc)
add_custom_command(OUTPUT ${sdd1_blocks}
  COMMAND fw_sdd1pack ${sdd1_blocks}
  DEPENDS fw_sdd1pack
  COMMENT "fw_sdd1pack sdd1_blocks.inc"
  VERBATIM)
fw_add_rom(NAME board_sdd1 CONFIG lorom32k.cfg SOURCES board_sdd1.s INCLUDES ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${board_incs} ${sdd1_blocks})
