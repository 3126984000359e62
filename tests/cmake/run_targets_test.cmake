# cmake -DSOURCE=<project> -DWORK=<scratch folder> -P run_targets_test.cmake
# Configures a fresh folder the way scripts/run's build step does and lists
# (without running) the steps that build step takes: the executable and the
# demo ROM are among them; no test program, benchmark or fuzz target is.
file(REMOVE_RECURSE ${WORK})
set(ENV{FW_BUILD_DIR} ${WORK})
set(ENV{FW_BUILD_DRY_RUN} 1)
unset(ENV{CMAKE_BUILD_PARALLEL_LEVEL})
execute_process(COMMAND ${SOURCE}/scripts/build play WORKING_DIRECTORY ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scripts/build play failed:\n${out}\n${err}")
endif()
# The steps are told apart by the project's own paths, not by the folders
# the checkout and the build stand in (a checkout under ".../fuzz/" is fine).
string(REPLACE "${WORK}" "<build>" out "${out}")
string(REPLACE "${SOURCE}" "<source>" out "${out}")
# The game links under another name and is then put in place whole.
foreach(wanted "-o fablewick.link " "place-linked.sh" "roms/demo.sfc")
  string(FIND "${out}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the build step lacks \"${wanted}\":\n${out}")
  endif()
endforeach()
foreach(unwanted "fw_tests_" "tests/CMakeFiles" "bench/" "fuzz" "board_cx4")
  string(FIND "${out}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the build step builds \"${unwanted}\":\n${out}")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines count)
message(STATUS "scripts/run runs ${count} commands")
