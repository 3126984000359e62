# One ROM, translated by the stand-in and on the floor: the difference
# driver's frame lines must match, and the translated run must have taken
# the paths EXPECT names (comma-separated; "-" for none):
#   bounces    the bridge bounced calls to bodies
#   hand-backs bodies left the rest of a routine to the interpreter
#   due        ... at an interrupt or the frame's deadline, mid-body
#   modes2     bodies were entered in at least two M/X modes
#   guard      the RAM guard refused a rewritten work-RAM routine
# Run with cmake -P; FLOOR, TRANSLATED, ROM, FRAMES, EXPECT, GENERATE_LOG, WORK.
foreach(v FLOOR TRANSLATED ROM FRAMES EXPECT GENERATE_LOG WORK)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "diff_test.cmake needs ${v}")
  endif()
endforeach()

execute_process(COMMAND ${FLOOR} ${ROM} ${FRAMES} OUTPUT_VARIABLE floor_out ERROR_VARIABLE floor_err
                RESULT_VARIABLE floor_rc)
execute_process(COMMAND ${TRANSLATED} ${ROM} ${FRAMES} --stats OUTPUT_VARIABLE gen_out ERROR_VARIABLE gen_err
                RESULT_VARIABLE gen_rc)
file(WRITE ${WORK}/floor.txt "${floor_out}")
file(WRITE ${WORK}/translated.txt "${gen_out}")
if(NOT floor_rc EQUAL 0)
  message(FATAL_ERROR "the floor run failed (${floor_rc}):\n${floor_err}")
endif()
if(NOT gen_rc EQUAL 0)
  message(FATAL_ERROR "the translated run failed (${gen_rc}):\n${gen_err}")
endif()
file(READ ${GENERATE_LOG} generate_log)
message(STATUS "stand-in:\n${generate_log}")
message(STATUS "translated run:\n${gen_err}")

string(STRIP "${floor_out}" floor_text)
string(STRIP "${gen_out}" gen_text)
string(REPLACE "\n" ";" floor_lines "${floor_text}")
string(REPLACE "\n" ";" gen_lines "${gen_text}")
list(LENGTH floor_lines n)
list(LENGTH gen_lines gen_n)
if(NOT n EQUAL FRAMES)
  message(FATAL_ERROR "the floor run printed ${n} lines for ${FRAMES} frames")
endif()
if(NOT floor_out STREQUAL gen_out)
  if(NOT gen_n EQUAL n)
    message(FATAL_ERROR "the translated run printed ${gen_n} lines, the floor ${n}")
  endif()
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    list(GET floor_lines ${i} a)
    list(GET gen_lines ${i} b)
    if(NOT a STREQUAL b)
      message(FATAL_ERROR "the translated run differs from the floor first at line ${i}:\n  floor:      ${a}\n"
                          "  translated: ${b}\n(${WORK}/floor.txt, ${WORK}/translated.txt)")
    endif()
  endforeach()
  message(FATAL_ERROR "the translated run's output differs from the floor's")
endif()

string(REGEX MATCH "stats: bounces ([0-9]+) hits ([0-9]+) hand-backs ([0-9]+) due ([0-9]+) modes ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)"
       stats "${gen_err}")
if(NOT stats)
  message(FATAL_ERROR "the translated run printed no stats:\n${gen_err}")
endif()
set(bounces ${CMAKE_MATCH_1})
set(hand_backs ${CMAKE_MATCH_3})
set(due ${CMAKE_MATCH_4})
set(modes 0)
foreach(i 5 6 7 8)
  if(CMAKE_MATCH_${i} GREATER 0)
    math(EXPR modes "${modes} + 1")
  endif()
endforeach()
string(REPLACE "," ";" expect "${EXPECT}")
foreach(e ${expect})
  if(e STREQUAL "bounces" AND NOT bounces GREATER 0)
    message(FATAL_ERROR "no call was bounced to a translated body")
  elseif(e STREQUAL "hand-backs" AND NOT hand_backs GREATER 0)
    message(FATAL_ERROR "no body handed its routine back to the interpreter")
  elseif(e STREQUAL "due" AND NOT due GREATER 0)
    message(FATAL_ERROR "no body stopped at a due interrupt or deadline")
  elseif(e STREQUAL "modes2" AND modes LESS 2)
    message(FATAL_ERROR "bodies were entered in ${modes} M/X mode(s), expected two or more")
  elseif(e STREQUAL "guard" AND NOT gen_err MATCHES "\\[ram-guard\\] \\$7E[0-9A-F]+ live WRAM bytes no longer match")
    message(FATAL_ERROR "the RAM guard did not refuse the rewritten routine:\n${gen_err}")
  endif()
endforeach()
