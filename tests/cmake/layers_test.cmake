# cmake -DCHECK=<FwCheckLayers.cmake> -DWORK=<scratch folder> -P layers_test.cmake
# Builds small source trees and runs the include check over each: the ones
# that reach upward must fail with their line, the others must pass.
function(check_tree name expect_fail expect_text)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(pair ${ARGN})
    string(REPLACE "=" ";" kv "${pair}")
    list(GET kv 0 file)
    list(GET kv 1 include)
    file(WRITE ${root}/${file} "#pragma once\n#include \"${include}\"\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DSTAMP=${root}/stamp -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_fail)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: the check passed a tree that reaches upward")
    endif()
    string(FIND "${out}" "${expect_text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the check failed without naming \"${expect_text}\":\n${out}")
    endif()
  elseif(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the check refused a sound tree:\n${out}")
  endif()
endfunction()

check_tree(sound FALSE ""
  "launcher/views/page.cpp=launcher/model/model.h"
  "launcher/model/model.h=host/app/records.h"
  "launcher/content/a.cpp=launcher/model/model.h"
  "host/app/records.h=core/snes.h")
check_tree(view_from_core TRUE "launcher/model/model.cpp: #include \"launcher/views/page.h\""
  "launcher/model/model.cpp=launcher/views/page.h")
check_tree(view_from_entry TRUE "launcher/entry.cpp: #include \"launcher/views/frame/frame_loop.h\""
  "launcher/entry.cpp=launcher/views/frame/frame_loop.h")
check_tree(relative TRUE "is relative"
  "launcher/model/model.cpp=../views/page.h")
check_tree(upward TRUE "reaches from core/ up into host/"
  "core/ppu/ppu.cpp=host/video/output.h")
# Units inside a layer: another folder's internals are out of reach, its
# public header and the console's own files are not.
check_tree(units_sound FALSE ""
  "core/chips/sa1/sa1.cpp=core/cpu/cpu.h"
  "core/dma/dma.cpp=core/ppu/replay.h"
  "core/snes.cpp=core/ppu/render.h"
  "core/ppu/render.cpp=core/snes.h"
  "core/chips/sa1/bus.cpp=core/chips/sa1/sa1.h"
  "launcher/views/mods/page_mods.cpp=launcher/views/home/dashboard.h"
  "launcher/views/settings/page_settings.cpp=launcher/views/common/widgets.h")
check_tree(chip_into_chip TRUE "reaches into core/chips/sa1/ past its public header"
  "core/chips/superfx/superfx.cpp=core/chips/sa1/bus.h")
check_tree(chip_into_ppu TRUE "reaches into core/ppu/ past its public header"
  "core/chips/superfx/superfx.cpp=core/ppu/widescreen.h")
check_tree(page_into_page TRUE "reaches into launcher/views/home/ past its public header"
  "launcher/views/setup/page_setup.cpp=launcher/views/home/content_sections.cpp")
