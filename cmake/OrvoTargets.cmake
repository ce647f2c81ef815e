# orvo_library(<name> ROOT <dir> [INCLUDE <dir>...] [DEPENDS <target>...] [TEST_DEPENDS <target>...]
#              [SOURCES_GLOB <pattern>...] [TESTS_DIR <dir>])
#
# One static library per package. Sources are found by glob so that adding a file needs no edit here;
# every tests/tst_<unit>.cpp becomes its own Qt Test program run by CTest under the package's label.
function(orvo_library name)
  cmake_parse_arguments(ARG "" "ROOT;TESTS_DIR" "INCLUDE;DEPENDS;TEST_DEPENDS;SOURCE_DIRS" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_SOURCE_DIRS)
    set(ARG_SOURCE_DIRS ${ARG_ROOT}/src ${ARG_ROOT}/include)
  endif()
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE ${ARG_ROOT}/include)
  endif()
  if(NOT ARG_TESTS_DIR)
    set(ARG_TESTS_DIR ${ARG_ROOT}/tests)
  endif()

  set(globs "")
  foreach(dir ${ARG_SOURCE_DIRS})
    list(APPEND globs ${dir}/*.cpp ${dir}/*.c ${dir}/*.h ${dir}/*.qrc)
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources EXCLUDE REGEX "/tests/")

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})

  if(ORVO_BUILD_TESTS AND EXISTS ${ARG_TESTS_DIR})
    orvo_tests(${name} DIR ${ARG_TESTS_DIR} DEPENDS ${name} ${ARG_TEST_DEPENDS})
  endif()
endfunction()

# orvo_tests(<label> DIR <dir> DEPENDS <target>...)
# Adds one test program per tst_<unit>.cpp in <dir>. Helper sources of the folder (files not named
# tst_*) are compiled into each program of the folder.
function(orvo_tests label)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
  file(GLOB helper_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  file(GLOB helper_cpp CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  list(FILTER helper_cpp EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
  foreach(test_source ${test_sources})
    get_filename_component(unit ${test_source} NAME_WE)
    set(target ${label}_${unit})
    add_executable(${target} ${test_source} ${helper_sources} ${helper_cpp})
    target_include_directories(${target} PRIVATE ${ARG_DIR})
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} OrvoTestSupport Qt6::Test)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QML_DISABLE_DISK_CACHE=1;ORVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()

# orvo_benchmark(<name> SOURCES <file>... DEPENDS <target>...)
function(orvo_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
