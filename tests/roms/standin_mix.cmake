# Stand-in generator fixture: routines the translator takes whole, in every
# M/X mode, and routines it hands back to the interpreter part-way, under a
# mid-screen timer IRQ and NMI.
fw_add_rom(NAME standin_mix CONFIG lorom32k.cfg SOURCES standin_mix.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
