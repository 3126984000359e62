# Interpreter-floor fixture: NMI, a mid-screen timer IRQ, HDMA and WAI.
fw_add_rom(NAME floor_irq CONFIG lorom32k.cfg SOURCES floor_irq.s DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/header.inc)
