# Fails the build when a source includes from a layer above its own. Each
# layer may include from itself and the layers listed for it; headers of
# outside libraries (no project folder in the path) are not checked.
set(FW_LAYER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/FwCheckLayers.cmake)
set(fw_layer_srcs)
foreach(layer platform base core runtime mods host launcher codegen)
  file(GLOB_RECURSE s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.cpp ${PROJECT_SOURCE_DIR}/${layer}/*.c
       ${PROJECT_SOURCE_DIR}/${layer}/*.h)
  list(APPEND fw_layer_srcs ${s})
endforeach()
set(fw_layer_stamp ${PROJECT_BINARY_DIR}/layers.checked)
add_custom_command(OUTPUT ${fw_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${fw_layer_stamp} -P ${FW_LAYER_SCRIPT}
  DEPENDS ${fw_layer_srcs} ${FW_LAYER_SCRIPT}
  COMMENT "Checking that every layer includes only from the layers below it"
  VERBATIM)
add_custom_target(fw_layer_check DEPENDS ${fw_layer_stamp})
add_dependencies(fw_platform fw_layer_check)
