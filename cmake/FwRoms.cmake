# Test and demo ROMs are assembled from ca65 sources at build time; no ROM
# binary is ever committed.
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
set(FW_ROM_DIR ${PROJECT_BINARY_DIR}/roms)
file(MAKE_DIRECTORY ${FW_ROM_DIR})

# fw_add_rom(NAME name CONFIG linker.cfg SOURCES a.s b.s [MAPPING lorom|hirom|none]
#            [INCLUDES dir...] [DEFINES symbol...] [DEPENDS file...])
# Produces ${FW_ROM_DIR}/<name>.sfc with a valid internal checksum (none: no
# header at all, the image only padded) and adds a target rom_<name>; the
# target fw_roms depends on every ROM.
if(NOT TARGET fw_roms)
  add_custom_target(fw_roms ALL)
endif()
function(fw_add_rom)
  cmake_parse_arguments(R "" "NAME;CONFIG;MAPPING" "SOURCES;INCLUDES;DEFINES;DEPENDS" ${ARGN})
  if(NOT R_MAPPING)
    set(R_MAPPING lorom)
  endif()
  set(objs)
  set(incflags)
  foreach(inc ${R_INCLUDES})
    list(APPEND incflags -I ${inc})
  endforeach()
  foreach(def ${R_DEFINES})
    list(APPEND incflags -D ${def})
  endforeach()
  file(GLOB includes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.inc)
  foreach(src ${R_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${R_NAME}_${base}.o)
    # Every include file beside the sources counts (header.inc, regs.inc,
    # ...): Ninja takes no implicit dependencies, and a ca65 dependency file
    # would put the build folder's path into build.ninja unescaped.
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CA65} --cpu 65816 -g ${incflags} -I ${CMAKE_CURRENT_SOURCE_DIR} -o ${obj} ${abs}
      DEPENDS ${abs} ${R_DEPENDS} ${includes}
      IMPLICIT_DEPENDS ASM ${abs}
      COMMENT "ca65 ${src}"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  get_filename_component(cfg ${R_CONFIG} ABSOLUTE)
  set(raw ${CMAKE_CURRENT_BINARY_DIR}/${R_NAME}.raw)
  set(out ${FW_ROM_DIR}/${R_NAME}.sfc)
  add_custom_command(OUTPUT ${out}
    COMMAND ${LD65} -C ${cfg} -o ${raw} ${objs}
    COMMAND fw_romfix --${R_MAPPING} ${raw} ${out}
    DEPENDS ${objs} ${cfg} fw_romfix
    COMMENT "ld65 ${R_NAME}.sfc"
    VERBATIM)
  add_custom_target(rom_${R_NAME} DEPENDS ${out})
  add_dependencies(fw_roms rom_${R_NAME})
endfunction()
