# Project-wide compile options, applied through one interface target so every
# library, test and benchmark is built the same way.
add_library(fw_options INTERFACE)
target_include_directories(fw_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(fw_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(FW_WERROR)
  target_compile_options(fw_options INTERFACE -Werror)
endif()
if(FW_SANITIZE)
  target_compile_options(fw_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(fw_options INTERFACE -fsanitize=address,undefined)
  # GCC's flow analysis misreads the sanitizers' instrumentation and flags
  # libstdc++'s own <regex> internals; the release build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(fw_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(FW_TSAN)
  if(FW_SANITIZE)
    message(FATAL_ERROR "FW_TSAN and FW_SANITIZE cannot be combined")
  endif()
  target_compile_options(fw_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(fw_options INTERFACE -fsanitize=thread)
endif()
if(FW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FW_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Libraries get coverage instrumentation; only the fuzz executables link the driver.
  target_compile_options(fw_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(fw_options INTERFACE -fsanitize=address,undefined)
endif()
# Crash reports resolve our own symbols through dladdr.
target_link_options(fw_options INTERFACE -rdynamic)

# fw_module(NAME dir) builds one static library from every source in a folder.
# New source files are picked up at the next build without editing this list.
function(fw_module name)
  cmake_parse_arguments(M "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${M_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    # A module with no sources yet still links, so dependants need no edits.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "// ${name} has no sources yet\n")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC fw_options ${M_DEPS})
endfunction()
