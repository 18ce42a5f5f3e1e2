# Runs a benchmark once at a tiny size for the test suite (its environment holds
# KESTROX_BENCH_TINY=1):
#   cmake -DPROGRAM=<program> -DARGS=<argument|argument...> -DFIGURES=<regex> -P BenchSmoke.cmake
# It fails when the program ends with anything but success or prints nothing that matches
# FIGURES, its figures; how long anything took is never looked at. A program that ends
# with 77 (a benchmark that needs an X server and finds none) is reported as skipped.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${arguments} RESULT_VARIABLE result OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
message("${output}${errors}")
if(result STREQUAL "77")
  message("kestrox-bench-smoke: skipped")
  return()
endif()
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()
if(NOT output MATCHES "${FIGURES}")
  message(FATAL_ERROR "${PROGRAM} printed no figures (nothing matches \"${FIGURES}\")")
endif()
