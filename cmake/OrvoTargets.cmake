# What the compiler predefines, for moc to see the same conditions the compiler does: one file for the
# tree, rewritten only when it changes.
execute_process(COMMAND ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND} OUTPUT_FILE ${CMAKE_BINARY_DIR}/moc_predefs.h.new
  COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${CMAKE_BINARY_DIR}/moc_predefs.h.new ${CMAKE_BINARY_DIR}/moc_predefs.h ONLY_IF_DIFFERENT)
file(REMOVE ${CMAKE_BINARY_DIR}/moc_predefs.h.new)

# Headers nearly every source of the project includes. Each library precompiles them once for its own
# sources, and the test programs of one folder share one precompiled copy.
set(ORVO_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(ORVO_PRECOMPILED_HEADERS
  <QByteArray> <QDateTime> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QObject>
  <QPointer> <QString> <QTimer> <QUrl> <QVariant> <QCoroTask>
  <chrono> <functional> <memory> <optional> <utility> <vector>)
# What nearly every test program includes besides: Qt Test is the largest part of a small test's compile.
set(ORVO_TEST_PRECOMPILED_HEADERS <QSignalSpy> <QTest> <TestSupport/Await.h> <TestSupport/TestMain.h>)

# orvo_unity_build(<target>)
# Compiles the target's sources in batches of ORVO_UNITY_BATCH_SIZE, one translation unit each, when
# ORVO_UNITY_BUILD is on: the headers a batch shares are parsed, and the inline functions and template
# instances it uses are compiled, once per batch instead of once per file. So the file-local names of a
# target's sources must differ from each other's. A source that includes Xlib's or AT-SPI's headers, itself
# or through a header of the target, compiles alone: their macros (None, Bool, Status, Success) would break
# the sources after it.
function(orvo_unity_build target)
  if(NOT ORVO_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVO_UNITY_BATCH_SIZE})
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  # The target's headers that include them, by file name.
  set(platform_headers "")
  foreach(source ${sources})
    if(source MATCHES "\\.h$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
      file(STRINGS ${source} platform_includes REGEX "^#include <(X11|atspi)/")
      if(platform_includes)
        get_filename_component(header ${source} NAME)
        string(REPLACE "." "\\." header ${header})
        list(APPEND platform_headers ${header})
      endif()
    endif()
  endforeach()
  set(platform_pattern "^#include <(X11|atspi)/")
  if(platform_headers)
    list(JOIN platform_headers "|" headers)
    set(platform_pattern "${platform_pattern}|^#include [<\"](.*/)?(${headers})[>\"]")
  endif()
  foreach(source ${sources})
    if(source MATCHES "\\.(c|cpp)$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
      file(STRINGS ${source} platform_includes REGEX "${platform_pattern}")
      if(platform_includes)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# orvo_library(<name> ROOT <dir> [INCLUDE <dir>...] [PUBLIC_DEPENDS <target>...] [DEPENDS <target>...]
#              [TEST_DEPENDS <target>...] [SOURCE_DIRS <dir>...] [FILES <file>...] [EXCLUDE <regex>...]
#              [TESTS_DIR <dir>] [TEST_PRECOMPILED_HEADERS <header>...] [UNFUZZED])
#
# One library per package, static unless ORVO_SHARED_PACKAGES asks for shared ones. Sources are found by glob so that adding a file needs no edit here;
# every tests/tst_<unit>.cpp becomes its own Qt Test program run by CTest under the package's label.
# FILES adds single files of other folders; EXCLUDE leaves out the found files whose paths match, so that
# a part of a folder can be a library of its own.
# PUBLIC_DEPENDS are what the library's headers include, and so what every consumer gets too; DEPENDS are
# what only its sources use. A package's own tests see both, as its sources do.
# TEST_PRECOMPILED_HEADERS adds a header of the tests' folder, which includes what many of its programs
# include, to the headers the folder precompiles. (CMake gives the folder's precompiled header list the
# time of that file, so only a change of the file itself makes existing trees precompile again: list the
# folder's headers there, not here.)
# UNFUZZED: no fuzz target reaches the library, which then compiles without the coverage instrumentation.
function(orvo_library name)
  cmake_parse_arguments(ARG "UNFUZZED" "ROOT;TESTS_DIR"
    "INCLUDE;PUBLIC_DEPENDS;DEPENDS;TEST_DEPENDS;SOURCE_DIRS;FILES;EXCLUDE;TEST_PRECOMPILED_HEADERS" ${ARGN})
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
  list(APPEND sources ${ARG_FILES})
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()

  # Every package library, for programs that take them all (the fuzz targets).
  set_property(GLOBAL APPEND PROPERTY ORVO_LIBRARIES ${name})

  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.(c|cpp)$")
  if(compiled)
    if(ORVO_SHARED_PACKAGES)
      add_library(${name} SHARED ${sources})
    else()
      add_library(${name} STATIC ${sources})
    endif()
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPENDS} PRIVATE ${ARG_DEPENDS})
    target_precompile_headers(${name} PRIVATE ${ORVO_PRECOMPILED_HEADERS})
    orvo_unity_build(${name})
    if(ORVO_FUZZ AND NOT ARG_UNFUZZED)
      # The fuzz targets link the libraries of this tree, so the libraries carry the coverage the fuzzers
      # steer by; the sanitizers' runtime answers the coverage calls in every other program.
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  else()
    # A package without compiled sources yet still exists as a target, so dependants can name it.
    add_library(${name} INTERFACE ${sources})
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPENDS})
  endif()

  if(ORVO_BUILD_TESTS AND EXISTS ${ARG_TESTS_DIR})
    orvo_tests(${name} DIR ${ARG_TESTS_DIR} DEPENDS ${name} ${ARG_DEPENDS} ${ARG_TEST_DEPENDS}
      PRECOMPILED_HEADERS ${ARG_TEST_PRECOMPILED_HEADERS})
  endif()
endfunction()

# orvo_tests(<label> DIR <dir> DEPENDS <target>... [PRECOMPILED_HEADERS <header>...])
# Adds one test program per tst_<unit>.cpp in <dir> or its subfolders (which mirror the sources' folders;
# unit names stay unique across them). Helper sources of the folder (files not named tst_*)
# are built once into a static library that each program of the folder links, so a program pulls in only
# the helpers it uses. PRECOMPILED_HEADERS (a header of the folder, by its path) joins the headers the
# folder's programs share precompiled.
function(orvo_tests label)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS;PRECOMPILED_HEADERS" ${ARGN})
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${ARG_DIR}/tst_*.cpp)
  file(GLOB helper_sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  list(FILTER helper_sources EXCLUDE REGEX "/tst_[^/]*\\.cpp$")
  set(helper_cpp ${helper_sources})
  list(FILTER helper_cpp INCLUDE REGEX "\\.cpp$")
  # Qt Test defines the folder in a macro, so programs of one folder can share precompiled headers only
  # with a target of that folder. It links what the programs link, so it sees the same Qt module macros:
  # <QTest> chooses the application type of QTEST_MAIN by them. (A program that links a Qt module more
  # than its folder, Widgets where the folder has Gui, would get its folder's application type.)
  set(precompiled ${label}_test_precompiled)
  add_library(${precompiled} OBJECT ${ORVO_SOURCE_ROOT}/Tests/Support/precompiled/Precompiled.cpp)
  target_link_libraries(${precompiled} PUBLIC ${ARG_DEPENDS} OrvoTestSupport Qt6::Test)
  target_precompile_headers(${precompiled} PUBLIC ${ORVO_PRECOMPILED_HEADERS} ${ORVO_TEST_PRECOMPILED_HEADERS}
    ${ARG_PRECOMPILED_HEADERS})
  if(ARG_PRECOMPILED_HEADERS)
    # The programs search their folder for headers; so does the header they share precompiled.
    target_include_directories(${precompiled} PRIVATE ${ARG_DIR})
  endif()
  set(helpers "")
  set(inline_helpers "")
  if(NOT helper_cpp)
    # Header-only helpers are compiled (and moc'ed) with each program.
    set(inline_helpers ${helper_sources})
  else()
    set(helpers ${label}_test_helpers)
    add_library(${helpers} STATIC ${helper_sources})
    target_include_directories(${helpers} PUBLIC ${ARG_DIR})
    target_link_libraries(${helpers} PUBLIC ${ARG_DEPENDS} OrvoTestSupport Qt6::Test)
    target_precompile_headers(${helpers} REUSE_FROM ${precompiled})
    orvo_unity_build(${helpers})
  endif()
  foreach(header ${inline_helpers})
    file(STRINGS ${header} qt_objects REGEX "^[ \t]*Q_(OBJECT|GADGET)")
    if(qt_objects)
      message(FATAL_ERROR "${header} declares a Qt object, but the test programs moc only their own source: "
        "give the folder a helper source, so that the folder's helper library mocs the header")
    endif()
  endforeach()
  foreach(test_source ${test_sources})
    get_filename_component(unit ${test_source} NAME_WE)
    set(target ${label}_${unit})
    add_executable(${target} ${test_source} ${inline_helpers})
    target_include_directories(${target} PRIVATE ${ARG_DIR})
    orvo_test_moc(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${helpers} ${ARG_DEPENDS} OrvoTestSupport Qt6::Test)
    target_precompile_headers(${target} REUSE_FROM ${precompiled})
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QML_DISABLE_DISK_CACHE=1;ORVO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()

# orvo_test_moc(<target> <source>)
# A test program's one moc output is that of its own source, which includes it as "<unit>.moc". moc runs
# on that source alone, with the program's include folders and definitions as AUTOMOC would give it, but
# without AUTOMOC's per-program steps: its scan of every source and header, its own moc_predefs.h and
# its mocs_compilation.cpp, which would hold nothing and still be compiled with the precompiled headers.
# moc is not given the compiler's own include folders (the C++ library's and clang's headers): they
# declare nothing moc reads, and following them was half of its time (0.25 CPU-s a program).
function(orvo_test_moc target source)
  get_filename_component(unit ${source} NAME_WE)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(output ${folder}/${unit}.moc)
  set(includes "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  add_custom_command(OUTPUT ${output}
    COMMAND Qt6::moc "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
      "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
      --include ${CMAKE_BINARY_DIR}/moc_predefs.h --output-dep-file --dep-file-path ${output}.d
      ${source} -o ${output}
    DEPENDS ${source} Qt6::moc ${CMAKE_BINARY_DIR}/moc_predefs.h
    DEPFILE ${output}.d
    COMMENT "Running moc on ${unit}.cpp"
    COMMAND_EXPAND_LISTS VERBATIM)
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_sources(${target} PRIVATE ${output})
  # A folder of quoted includes only, which moc is not given: moc would follow the source's include of
  # its own output.
  target_compile_options(${target} PRIVATE -iquote ${folder})
endfunction()

# orvo_benchmark(<name> SOURCES <file>... DEPENDS <target>...)
function(orvo_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
