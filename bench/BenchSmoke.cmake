# Runs a benchmark once at a tiny size for the test suite (its environment holds
# KESTROX_BENCH_TINY=1):
#   cmake -DPROGRAM=<program> -DARGS=<argument|argument...> -DFIGURES=<regex> -P BenchSmoke.cmake
# It fails when the program ends with anything but success or prints nothing that matches
# FIGURES, its figures; how long anything took is never looked at. A program that ends
# with 77 (a benchmark that needs an X server and finds none) is reported as skipped.
# The program gets a temporary folder of its own (TMPDIR) and fails when it leaves anything
# in it: a benchmark cleans up after itself. Qt's runtime folder, which Qt makes in the
# temporary folder when none is given, lies beside it.
string(REPLACE "|" ";" arguments "${ARGS}")
get_filename_component(name "${PROGRAM}" NAME)
string(RANDOM LENGTH 8 tag)
set(temporary "${CMAKE_CURRENT_BINARY_DIR}/smoke-tmp-${name}-${tag}")
file(REMOVE_RECURSE "${temporary}" "${temporary}-runtime")
file(MAKE_DIRECTORY "${temporary}" "${temporary}-runtime")
file(CHMOD "${temporary}-runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{TMPDIR} "${temporary}")
if(NOT DEFINED ENV{XDG_RUNTIME_DIR})
  set(ENV{XDG_RUNTIME_DIR} "${temporary}-runtime")
endif()
execute_process(COMMAND "${PROGRAM}" ${arguments} RESULT_VARIABLE result OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
message("${output}${errors}")
file(GLOB_RECURSE left LIST_DIRECTORIES true "${temporary}/*")
file(REMOVE_RECURSE "${temporary}" "${temporary}-runtime")
if(result STREQUAL "77")
  message("kestrox-bench-smoke: skipped")
  return()
endif()
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
if(left)
  list(JOIN left "\n  " names)
  message(FATAL_ERROR "${PROGRAM} left in its temporary folder:\n  ${names}")
endif()
if(NOT output MATCHES "${FIGURES}")
  message(FATAL_ERROR "${PROGRAM} printed no figures (nothing matches \"${FIGURES}\")")
endif()
