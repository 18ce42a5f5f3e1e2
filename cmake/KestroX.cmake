include(GenerateExportHeader)

# Common settings of every target of ours.
function(kestrox_target_defaults target)
  target_compile_definitions(${target} PRIVATE QT_NO_FOREACH)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-deprecated-declarations)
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
    LIBRARY_OUTPUT_DIRECTORY ${KESTROX_APP_DIR}/providers
    BUILD_RPATH "${KESTROX_APP_DIR};${KESTROX_APP_DIR}/providers")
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
  set_tests_properties(${testname} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${envroot}/home;XDG_CONFIG_HOME=${envroot}/config;XDG_DATA_HOME=${envroot}/data;KESTRO_DEVICE_DIR=${envroot}/device;KESTRO_MESSAGEBOX_SINK=1"
    TIMEOUT 300)
  if(ARG_LABELS)
    set_tests_properties(${testname} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
