# Interpreter-floor fixture for coverage capture: calls, a routine run from
# work RAM that changes between its runs, and an indirect jump.
fw_add_rom(NAME floor_coverage CONFIG lorom32k.cfg SOURCES floor_coverage.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
