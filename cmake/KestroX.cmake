include(GenerateExportHeader)

# Common settings of every target of ours. A target written into the application
# directory finds the libraries it links through paths relative to itself ($ORIGIN):
# the core and platform libraries at the directory's top, the shared providers in its
# providers/ folder. No path into the build tree is recorded, so a built application
# directory can be copied or moved anywhere and still starts.
function(kestrox_target_defaults target)
  target_compile_definitions(${target} PRIVATE QT_NO_FOREACH)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-deprecated-declarations)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  else()
    get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  endif()
  if(NOT dir)
    set(dir ${KESTROX_APP_DIR})
  endif()
  file(RELATIVE_PATH toApp ${dir} ${KESTROX_APP_DIR})
  string(REGEX REPLACE "/$" "" toApp "${toApp}")
  if(toApp MATCHES "^(\\.\\./)*\\.\\.$" OR toApp STREQUAL "")
    if(toApp STREQUAL "")
      set(rpath "$ORIGIN" "$ORIGIN/providers")
    else()
      set(rpath "$ORIGIN" "$ORIGIN/${toApp}" "$ORIGIN/${toApp}/providers")
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${rpath}")
  endif()
endfunction()

# A provider plug-in: a Qt plug-in library written to the application's providers/ folder.
# SHARED when other plug-ins link against it, MODULE otherwise.
function(kestrox_add_provider name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LIBRARIES" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} MODULE ${ARG_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    AUTOMOC ON
    LIBRARY_OUTPUT_DIRECTORY ${KESTROX_APP_DIR}/providers)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  kestrox_target_defaults(${name})
endfunction()

# One QtTest executable per area. Every test gets its own settings folder and device
# folder under the build tree, runs offscreen and records message boxes instead of
# showing them, so tests never touch a person's files and can run in parallel.
# HOME is the test's own too: QStandardPaths' test mode, which most tests turn on, puts
# QSettings and the data folders under ~/.qttest and ignores the XDG_* folders, so a
# shared home would give every such test the same settings file.
function(kestrox_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBRARIES})
  target_compile_definitions(${name} PRIVATE
    KESTROX_APP_DIR="${KESTROX_APP_DIR}"
    KESTROX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KESTROX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests/bin")
  kestrox_target_defaults(${name})
  # Tests are named after their folder under tests/, so `ctest -R core` runs the core's.
  file(RELATIVE_PATH area ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  set(testname ${area}/${name})
  set(envroot ${CMAKE_BINARY_DIR}/testenv/${name})
  add_test(NAME ${testname} COMMAND ${name})
  # A sanitizer build runs several times slower: its tests (and QtTest's own limit per
  # test function) get more time, and a test that bounds the processor time of a step may
  # allow for the instrumented code's larger work (KESTROX_SANITIZED).
  if(KESTROX_SANITIZE)
    set(timeout 1800)
    target_compile_definitions(${name} PRIVATE KESTROX_SANITIZED)
  else()
    set(timeout 300)
  endif()
  math(EXPR functiontimeout "${timeout} * 1000")
  set_tests_properties(${testname} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${envroot}/home;XDG_CONFIG_HOME=${envroot}/config;XDG_DATA_HOME=${envroot}/data;KESTRO_DEVICE_DIR=${envroot}/device;KESTRO_MESSAGEBOX_SINK=1;QTEST_FUNCTION_TIMEOUT=${functiontimeout}"
    TIMEOUT ${timeout})
  if(ARG_LABELS)
    set_tests_properties(${testname} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Tests that run code on the threads beside the GUI thread (the picture decoding thread,
# the network thread, the command thread, the install thread) and what they hand the GUI
# thread: labelled "thread" and gathered in the target KestroThreadTests, which the
# ThreadSanitizer build (scripts/test.sh --thread) builds and runs alone. Call it in the
# folder that added the tests.
function(kestrox_thread_tests)
  file(RELATIVE_PATH area ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(name IN LISTS ARGN)
    set_property(TEST ${area}/${name} APPEND PROPERTY LABELS thread)
    set_property(GLOBAL APPEND PROPERTY KESTROX_THREAD_TESTS ${name})
  endforeach()
endfunction()

# Fuzz targets. Every reader of files that a widget, a package or a peer brings has one:
# an entry function `LLVMFuzzerTestOneInput` (and optionally `LLVMFuzzerInitialize`) in
# tests/fuzz/<name>/fuzz_<name>.cpp, a kept corpus in tests/fuzz/<name>/corpus/ (seeds and
# every input that ever crashed, hung or leaked). Every build makes `replay_<name>`, the
# same entry built with the normal compiler and fed each kept file by the test
# fuzz/replay_<name>. With -DKESTROX_FUZZ=ON (clang only; scripts/fuzz.sh) the build also
# makes the libFuzzer program `fuzz_<name>`.
function(kestrox_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;INCLUDES" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/tests/fuzz/${name})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${dir}/fuzz_${name}.cpp)
  endif()
  set(envroot ${CMAKE_BINARY_DIR}/testenv/replay_${name})
  set(fuzzenv "QT_QPA_PLATFORM=offscreen;HOME=${envroot}/home;XDG_CONFIG_HOME=${envroot}/config;XDG_DATA_HOME=${envroot}/data;KESTRO_DEVICE_DIR=${envroot}/device;KESTRO_MESSAGEBOX_SINK=1")

  add_executable(replay_${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzReplayMain.cpp)
  set_target_properties(replay_${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(replay_${name} PRIVATE ${ARG_LIBRARIES})
  target_include_directories(replay_${name} PRIVATE ${ARG_INCLUDES})
  target_compile_definitions(replay_${name} PRIVATE KESTROX_APP_DIR="${KESTROX_APP_DIR}"
    KESTROX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kestrox_target_defaults(replay_${name})
  add_test(NAME fuzz/replay_${name} COMMAND replay_${name} ${dir}/corpus)
  set_tests_properties(fuzz/replay_${name} PROPERTIES ENVIRONMENT "${fuzzenv}" TIMEOUT 300)

  if(KESTROX_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    set_target_properties(fuzz_${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBRARIES})
    target_include_directories(fuzz_${name} PRIVATE ${ARG_INCLUDES})
    target_compile_definitions(fuzz_${name} PRIVATE KESTROX_APP_DIR="${KESTROX_APP_DIR}"
      KESTROX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    kestrox_target_defaults(fuzz_${name})
  endif()
endfunction()
