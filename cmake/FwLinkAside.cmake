# fw_link_aside(target): the executable's link writes "<name>.link" beside
# it, and only once that link is whole does a copy of it take the
# executable's own name, by rename (cmake/place-linked.sh). Whatever stops a
# build (a link that fails, a build killed outright, a power cut), the
# executable holds a whole program, the one before or the new one, and a
# start of it meanwhile never finds a file cut short: a linker removes its
# output before writing it and Ninja removes an interrupted command's output,
# but their output is the ".link" file. The executable is not an output Ninja
# knows of, so nothing of the build ever removes it.
set(FW_PLACE_LINKED ${CMAKE_CURRENT_LIST_DIR}/place-linked.sh)

function(fw_link_aside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}.link)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND /bin/sh ${FW_PLACE_LINKED} $<TARGET_FILE:${target}> ${dir}/${name}${CMAKE_EXECUTABLE_SUFFIX}
    VERBATIM)
endfunction()
