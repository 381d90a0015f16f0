# velmora_unit(<target> [THREADED] DEPS <public deps...> PRIVATE_DEPS <...> TEST_DEPS <...>
#              HEADLESS_TEST_DEPS <...>)
#
# One unit = one folder with include/, src/ and tests/. Creates the static
# library <target> from src/*.cpp, and when tests/ holds sources, one
# GoogleTest executable <target>_tests registered with ctest. THREADED marks
# a unit that starts threads: only those units' tests are built in the
# thread-sanitizer build. With VELMORA_FUZZ (the sanitizer build), each
# fuzz/<name>.cpp becomes the libFuzzer program <target>_<name>_fuzz with the
# seed corpus fuzz/corpus/<name>/.
set(VELMORA_WARNINGS -Wall -Wextra -Werror)
# The test programs and galleries: the clang test trees check them with every
# warning an error. Under GCC (a Release build with tests) the warnings its
# optimiser gives falsely inside libstdc++'s inlined string, vector, optional
# and variant code stay warnings, and its warning on designated initialisers
# that leave members to their defaults is off; the libraries and programs
# keep every warning an error.
set(VELMORA_TEST_WARNINGS ${VELMORA_WARNINGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELMORA_TEST_WARNINGS -Wno-error=restrict -Wno-error=array-bounds
    -Wno-error=stringop-overflow -Wno-error=maybe-uninitialized -Wno-missing-field-initializers)
endif()
set(VELMORA_TEST_ENV "QUORVANTEL_ORT_LIB=${VELMORA_ORT_LIBRARY}")
# clang's sanitizer runtimes name functions and lines, and match the
# suppressions by function, only through llvm-symbolizer (package llvm-16).
set(_symbolizer "")
if((VELMORA_SANITIZE OR VELMORA_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  string(REGEX MATCH "^[0-9]+" _major "${CMAKE_CXX_COMPILER_VERSION}")
  find_program(VELMORA_LLVM_SYMBOLIZER llvm-symbolizer PATHS /usr/lib/llvm-${_major}/bin NO_DEFAULT_PATH)
  if(NOT VELMORA_LLVM_SYMBOLIZER)
    message(FATAL_ERROR "llvm-symbolizer of clang ${_major} not found in /usr/lib/llvm-${_major}/bin: run scripts/bootstrap")
  endif()
  set(_symbolizer ":external_symbolizer_path=${VELMORA_LLVM_SYMBOLIZER}")
endif()
if(VELMORA_SANITIZE)
  list(APPEND VELMORA_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1${_symbolizer}"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1${_symbolizer}")
elseif(VELMORA_TSAN)
  list(APPEND VELMORA_TEST_ENV
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:halt_on_error=1:second_deadlock_stack=1${_symbolizer}")
endif()

# The thread-sanitizer build's test programs, built by `velmora_tsan_tests`.
if(VELMORA_TSAN AND NOT TARGET velmora_tsan_tests)
  add_custom_target(velmora_tsan_tests)
endif()

# ---- layers -------------------------------------------------------------------
#
# docs/architecture.md is the map of the units: under each layer's heading,
# "### <title> (`<layer>`)", one table row per unit folder, "| `<folder>` | …"
# (sub-headings "#### …" group a layer's rows). velmora_unit() files its unit
# under the layer of its folder's row, and a folder without a row fails to
# configure. Once every folder is read, each unit's links are checked against
# the rule of its layer (VELMORA_LAYER_LINKS_* and the checks in
# velmora_check_layers below). The links allowed against the rules are the
# rows "| `<folder>` | `<target>` | why |" under "### Exceptions (`exceptions`)".
set(VELMORA_MAP ${PROJECT_SOURCE_DIR}/docs/architecture.md)
set(VELMORA_LAYERS foundations records engine editor_logic gui_foundation views program
                   test_support tools)
# The other layers whose units a layer's units may link (each may link its own).
set(VELMORA_LAYER_LINKS_foundations)
set(VELMORA_LAYER_LINKS_records foundations)
set(VELMORA_LAYER_LINKS_engine foundations records)
set(VELMORA_LAYER_LINKS_editor_logic foundations records engine)
set(VELMORA_LAYER_LINKS_gui_foundation foundations records editor_logic)
set(VELMORA_LAYER_LINKS_views foundations records editor_logic gui_foundation)
set(VELMORA_LAYER_LINKS_program foundations records engine editor_logic gui_foundation views)
set(VELMORA_LAYER_LINKS_tools ${VELMORA_LAYERS})
# Single units of another layer a layer's units may link: editor logic asks
# the window system for repaints and the like through editor/platform's
# interfaces, which draw nothing.
set(VELMORA_LAYER_UNITS_editor_logic editor/platform)
# Test support links the layers of the tree it serves: a testing unit under
# libs/ or engine/ never links the editor.
set(VELMORA_TEST_SUPPORT_LINKS_libs foundations records)
set(VELMORA_TEST_SUPPORT_LINKS_engine foundations records engine)
set(VELMORA_TEST_SUPPORT_LINKS_editor foundations records engine editor_logic gui_foundation views)
set(VELMORA_TEST_SUPPORT_LINKS_tools ${VELMORA_TEST_SUPPORT_LINKS_editor})
# Dear ImGui is linked only by the GUI layers; GLFW and OpenGL only by
# editor/platform_glfw.
set(VELMORA_IMGUI_LAYERS gui_foundation views program test_support tools)
set(VELMORA_WINDOW_LIBRARIES imgui_backends glfw OpenGL::GL OpenGL::OpenGL OpenGL::GLX)
set(VELMORA_WINDOW_FOLDER editor/platform_glfw)

# Reads the map's layer rows into global properties: VELMORA_MAP_LAYER_<folder
# as a C identifier> for each unit row, VELMORA_LAYER_EXCEPTIONS for the
# exceptions ("<folder>|<target>").
function(velmora_read_map)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_MAP})
  file(READ ${VELMORA_MAP} _text)
  # One list element per line: the characters CMake's lists treat specially
  # never start a row, so they are replaced before the split.
  string(REPLACE ";" "," _text "${_text}")
  string(REPLACE "[" "(" _text "${_text}")
  string(REPLACE "]" ")" _text "${_text}")
  string(REPLACE "\\" "/" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_layer "")
  set(_exceptions)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^#+ " AND NOT _line MATCHES "^#### ")
      set(_layer "")
      if(_line MATCHES "^### .*\\(`([a-z_]+)`\\)$")
        set(_layer ${CMAKE_MATCH_1})
        if(NOT _layer STREQUAL "exceptions" AND NOT _layer IN_LIST VELMORA_LAYERS)
          message(FATAL_ERROR "docs/architecture.md: unknown layer `${_layer}` "
                              "(the layers: ${VELMORA_LAYERS})")
        endif()
      endif()
    elseif(_layer STREQUAL "exceptions" AND _line MATCHES "^\\| `([^`]+)` \\| `([^`]+)` \\|")
      list(APPEND _exceptions "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
    elseif(_layer AND _line MATCHES "^\\| `([^`]+)` \\|")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" _key)
      get_property(_known GLOBAL PROPERTY VELMORA_MAP_LAYER_${_key})
      if(_known)
        message(FATAL_ERROR "docs/architecture.md: `${CMAKE_MATCH_1}` has two rows")
      endif()
      set_property(GLOBAL PROPERTY VELMORA_MAP_LAYER_${_key} ${_layer})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY VELMORA_LAYER_EXCEPTIONS "${_exceptions}")
endfunction()
velmora_read_map()

# velmora_unit_layer(<folder var> <layer var>): the current unit's folder
# (relative to the source tree) and its layer in the map.
function(velmora_unit_layer folder_var layer_var)
  file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${_folder}" _key)
  get_property(_layer GLOBAL PROPERTY VELMORA_MAP_LAYER_${_key})
  if(NOT _layer)
    message(FATAL_ERROR "`${_folder}` has no row in docs/architecture.md: add one line "
                        "\"| `${_folder}` | what it is for |\" to the table of its layer")
  endif()
  set(${folder_var} ${_folder} PARENT_SCOPE)
  set(${layer_var} ${_layer} PARENT_SCOPE)
endfunction()

# The rule of each layer, over every unit's links; called once all folders are
# read (the links name targets that may be made later).
function(velmora_check_layers)
  get_property(_units GLOBAL PROPERTY VELMORA_UNIT_TARGETS)
  get_property(_exceptions GLOBAL PROPERTY VELMORA_LAYER_EXCEPTIONS)
  set(_faults)
  set(_used)
  set(_folders)
  foreach(_unit IN LISTS _units)
    get_target_property(_folder ${_unit} VELMORA_FOLDER)
    get_target_property(_layer ${_unit} VELMORA_LAYER)
    get_target_property(_threaded ${_unit} VELMORA_THREADED)
    list(APPEND _folders ${_folder})
    if(_layer STREQUAL "test_support")
      string(REGEX REPLACE "/.*" "" _tree ${_folder})
      set(_allowed test_support ${VELMORA_TEST_SUPPORT_LINKS_${_tree}})
    else()
      set(_allowed ${_layer} ${VELMORA_LAYER_LINKS_${_layer}})
    endif()
    list(JOIN _allowed ", " _allowed_text)
    if(_layer STREQUAL "views" AND _threaded)
      list(APPEND _faults "`${_folder}` is THREADED: views never start threads")
    endif()
    set(_links)
    get_target_property(_type ${_unit} TYPE)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_own ${_unit} LINK_LIBRARIES)
      if(_own)
        list(APPEND _links ${_own})
      endif()
    endif()
    get_target_property(_interface ${_unit} INTERFACE_LINK_LIBRARIES)
    if(_interface)
      list(APPEND _links ${_interface})
    endif()
    list(TRANSFORM _links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES _links)
    foreach(_link IN LISTS _links)
      if("${_folder}|${_link}" IN_LIST _exceptions)
        list(APPEND _used "${_folder}|${_link}")
        continue()
      endif()
      set(_other "")
      if(TARGET ${_link})
        get_target_property(_other ${_link} VELMORA_LAYER)
      endif()
      if(_other)
        get_target_property(_other_folder ${_link} VELMORA_FOLDER)
        set(_single ${VELMORA_LAYER_UNITS_${_layer}})
        if(NOT _other IN_LIST _allowed AND NOT _other_folder IN_LIST _single)
          string(CONCAT _fault "`${_folder}` (${_layer}) links `${_link}` (${_other}): "
                               "its layer may link ${_allowed_text}")
          list(APPEND _faults "${_fault}")
        elseif(_other_folder STREQUAL VELMORA_WINDOW_FOLDER AND _layer STREQUAL "views")
          list(APPEND _faults "`${_folder}` (views) links `${_link}`: only a program opens windows")
        endif()
      elseif(_link STREQUAL "imgui" AND NOT _layer IN_LIST VELMORA_IMGUI_LAYERS)
        list(JOIN VELMORA_IMGUI_LAYERS ", " _gui_text)
        list(APPEND _faults "`${_folder}` (${_layer}) links Dear ImGui: only ${_gui_text} may")
      elseif(_link IN_LIST VELMORA_WINDOW_LIBRARIES AND NOT _folder STREQUAL VELMORA_WINDOW_FOLDER)
        string(CONCAT _fault "`${_folder}` links `${_link}`: only ${VELMORA_WINDOW_FOLDER} "
                             "calls GLFW or OpenGL")
        list(APPEND _faults "${_fault}")
      elseif(_link STREQUAL "Threads::Threads" AND _layer STREQUAL "views")
        list(APPEND _faults "`${_folder}` (views) links Threads::Threads: views never start threads")
      endif()
    endforeach()
  endforeach()
  # An exception whose unit no longer makes the link is gone from the rules.
  foreach(_exception IN LISTS _exceptions)
    string(REGEX REPLACE "\\|.*" "" _folder "${_exception}")
    if(_folder IN_LIST _folders AND NOT _exception IN_LIST _used)
      list(APPEND _faults "the exception `${_exception}` in docs/architecture.md is not needed")
    endif()
  endforeach()
  if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "units against their layer's rule (docs/architecture.md):\n  ${_text}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velmora_check_layers)

# The standard headers most sources include, precompiled per unit of three
# sources or more in clang's builds, where parsing them is a third of a
# source's time. Not in GCC's: its precompiled standard headers lose their
# system-header standing, and their inlined code raises warnings there.
set(VELMORA_STD_PCH_HEADERS
  <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstring> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <optional> <set> <span> <sstream> <string>
  <string_view> <thread> <tuple> <unordered_map> <utility> <variant> <vector>)

# GoogleTest and the standard headers most tests include, precompiled once
# per build and reused by every test program: clang takes a precompiled
# header beside a program's own definitions and include folders as long as
# no definition in it differs.
if(VELMORA_BUILD_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT TARGET velmora_test_pch)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/velmora_test_pch.cpp
    CONTENT "// The translation unit of the test programs' precompiled header.\n")
  add_library(velmora_test_pch OBJECT ${PROJECT_BINARY_DIR}/velmora_test_pch.cpp)
  target_link_libraries(velmora_test_pch PRIVATE GTest::gtest GTest::gmock)
  # Compiled as the programs are (clang rejects a header built otherwise).
  set_target_properties(velmora_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(velmora_test_pch PRIVATE -fPIE)
  set(VELMORA_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${VELMORA_STD_PCH_HEADERS})
  target_precompile_headers(velmora_test_pch PRIVATE ${VELMORA_TEST_PCH_HEADERS})
endif()

# velmora_unit_pch(<unit target> <header>): the unit's sources, and its test
# programs beside the headers they share, are compiled with <header> (an
# absolute path) precompiled, for a unit whose files all include one large
# header. A precompiled header is read as a system header, so its own
# warnings would go unseen: the unit's first source is compiled without it.
function(velmora_unit_pch target header)
  get_target_property(_src ${target} SOURCES)
  list(GET _src 0 _first)
  target_precompile_headers(${target} PRIVATE ${header})
  set_source_files_properties(${_first} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  if(NOT TARGET velmora_test_pch)
    return()
  endif()
  set(_pch ${target}_test_pch)
  add_library(${_pch} OBJECT ${PROJECT_BINARY_DIR}/velmora_test_pch.cpp)
  target_link_libraries(${_pch} PRIVATE ${target} GTest::gtest GTest::gmock)
  set_target_properties(${_pch} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${_pch} PRIVATE -fPIE)
  target_precompile_headers(${_pch} PRIVATE ${VELMORA_TEST_PCH_HEADERS} ${header})
  foreach(_program IN ITEMS ${target}_tests ${target}_headless_tests ${target}_e2e_tests)
    if(TARGET ${_program})
      set_property(TARGET ${_program} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${_pch})
    endif()
  endforeach()
endfunction()

# velmora_unity(<target>): with VELMORA_UNITY_BUILD, the target's sources
# (a library's, or a test program's) are compiled in batches of
# VELMORA_UNITY_BATCH, each batch one translation unit: the headers a unit's files share are read, and the templates they
# instantiate compiled, once a batch instead of once a file. The files of a
# batch share one scope, so two that define the same name in an anonymous
# namespace (a `Case` table row, a `fixture()` helper) no longer compile
# together: each source listed in cmake/unity_alone.txt is compiled on its
# own. A build without batches (-DVELMORA_UNITY_BUILD=OFF) compiles every
# file alone.
# A tree without the list (the map checks' scratch trees) batches every file.
# velmora_read_list(<var> <name> <regex>): the lines of cmake/<name> that
# match <regex>, the file a configure dependency; none without the file.
function(velmora_read_list var name regex)
  set(_file ${PROJECT_SOURCE_DIR}/cmake/${name})
  set(_lines)
  if(EXISTS ${_file})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
    file(STRINGS ${_file} _lines REGEX "${regex}")
  endif()
  set(${var} "${_lines}" PARENT_SCOPE)
endfunction()
velmora_read_list(VELMORA_UNITY_ALONE unity_alone.txt "^[^#]")
function(velmora_unity target)
  if(NOT VELMORA_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                             UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
  get_target_property(_sources ${target} SOURCES)
  foreach(_source IN LISTS _sources)
    file(RELATIVE_PATH _relative ${PROJECT_SOURCE_DIR} ${_source})
    if(_relative IN_LIST VELMORA_UNITY_ALONE)
      set_source_files_properties(${_source} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(velmora_unit target)
  cmake_parse_arguments(U "THREADED" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;HEADLESS_TEST_DEPS" ${ARGN})
  velmora_unit_layer(_folder _layer)
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(_src)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${U_DEPS} PRIVATE ${U_PRIVATE_DEPS})
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
    velmora_unity(${target})
    list(LENGTH _src _count)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND _count GREATER_EQUAL 3)
      target_precompile_headers(${target} PRIVATE ${VELMORA_STD_PCH_HEADERS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${U_DEPS})
  endif()
  set_target_properties(${target} PROPERTIES VELMORA_FOLDER ${_folder} VELMORA_LAYER ${_layer}
                                             VELMORA_THREADED "${U_THREADED}")
  set_property(GLOBAL APPEND PROPERTY VELMORA_UNIT_TARGETS ${target})
  set(VELMORA_UNIT_THREADED ${U_THREADED})
  velmora_unit_tests(${target} ${target} ${U_TEST_DEPS} HEADLESS_DEPS ${U_HEADLESS_TEST_DEPS})
  if(VELMORA_TSAN AND TARGET ${target}_tests)
    add_dependencies(velmora_tsan_tests ${target}_tests)
  endif()
  velmora_unit_fuzz(${target})
endfunction()

# velmora_unit_fuzz(<unit target>): the fuzz/ folder of the current unit, with
# VELMORA_FUZZ only. The list of programs and corpora goes to
# fuzz_targets.txt in the build folder, which scripts/fuzz reads.
function(velmora_unit_fuzz target)
  if(NOT VELMORA_FUZZ)
    return()
  endif()
  file(GLOB _fuzz CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(_src IN LISTS _fuzz)
    get_filename_component(_name ${_src} NAME_WE)
    set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${_name})
    if(NOT IS_DIRECTORY ${_corpus})
      message(FATAL_ERROR "fuzz target ${_src} has no seed corpus at ${_corpus}")
    endif()
    set(_program ${target}_${_name}_fuzz)
    add_executable(${_program} ${_src})
    target_link_libraries(${_program} PRIVATE ${target})
    target_compile_options(${_program} PRIVATE ${VELMORA_WARNINGS})
    target_link_options(${_program} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(velmora_fuzz_targets ${_program})
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_LIST "${_program} ${_corpus}")
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_PROGRAMS ${_program})
  endforeach()
endfunction()

# velmora_fuzz_instrument(): compiles the fuzz programs and every library of
# ours they link, directly or not, with libFuzzer's coverage instrumentation
# and at -O1 (at -O0 a fuzzer runs some forty times fewer inputs), called once
# all targets exist. The tests linking those libraries run them so too (the
# sanitizer runtime answers the coverage hooks); the third-party libraries
# (cmake/Dependencies.cmake) and all other code keep the build's flags.
function(velmora_fuzz_instrument)
  get_property(_todo GLOBAL PROPERTY VELMORA_FUZZ_PROGRAMS)
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
    if(NOT TARGET "${_item}")
      continue()
    endif()
    get_target_property(_aliased ${_item} ALIASED_TARGET)
    if(_aliased)
      set(_item ${_aliased})
    endif()
    get_target_property(_imported ${_item} IMPORTED)
    if(_item IN_LIST _seen OR _imported)
      continue()
    endif()
    list(APPEND _seen ${_item})
    get_target_property(_type ${_item} TYPE)
    get_target_property(_dir ${_item} SOURCE_DIR)
    get_target_property(_deps ${_item} INTERFACE_LINK_LIBRARIES)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      if(NOT _dir STREQUAL PROJECT_SOURCE_DIR)
        target_compile_options(${_item} PRIVATE
          $<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link -O1>)
      endif()
      get_target_property(_linked ${_item} LINK_LIBRARIES)
      list(APPEND _deps ${_linked})
    endif()
    list(FILTER _deps EXCLUDE REGEX "NOTFOUND$")
    list(APPEND _todo ${_deps})
  endwhile()
endfunction()

# velmora_unit_tests(<name> <libs...> [HEADLESS_DEPS <libs...>]): the tests/
# folder of the current unit, in layers: tests/**/*.cpp outside tests/headless
# and tests/e2e becomes <name>_tests, labelled `logic`; tests/headless/*.cpp
# becomes <name>_headless_tests, labelled `headless` (ImGui without a window),
# which also links HEADLESS_DEPS; tests/e2e/*.cpp becomes <name>_e2e_tests,
# labelled `e2e`, which open real windows on $DISPLAY (scripts/with-xvfb
# provides one) and hold the `display` resource lock. All register their
# cases as "<name>.<case>".
function(velmora_unit_tests name)
  # In the thread-sanitizer build, only a THREADED unit's tests (the flag is
  # set by velmora_unit for the call).
  if(NOT VELMORA_BUILD_TESTS OR (VELMORA_TSAN AND NOT VELMORA_UNIT_THREADED))
    return()
  endif()
  cmake_parse_arguments(T "" "" "HEADLESS_DEPS" ${ARGN})
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(FILTER _tests EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/tests/(headless|e2e)/")
  file(GLOB _headless CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/headless/*.cpp)
  file(GLOB _e2e CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/*.cpp)
  if(_tests)
    velmora_test_program(${name} ${name}_tests logic "${_tests}" ${T_UNPARSED_ARGUMENTS})
  endif()
  # The thread-sanitizer build runs the logic layer only: its ctest has no
  # display and builds no headless atlas.
  if(VELMORA_TSAN)
    return()
  endif()
  if(_headless)
    velmora_test_program(${name} ${name}_headless_tests headless "${_headless}"
      ${T_UNPARSED_ARGUMENTS} ${T_HEADLESS_DEPS})
  endif()
  if(_e2e)
    velmora_test_program(${name} ${name}_e2e_tests e2e "${_e2e}" ${T_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# The cases that take seconds, each with the seconds one run measured
# (cmake/test_costs.txt): ctest starts a case in order of its COST, and a
# cold tree has no timings of its own, so a long case listed there starts
# before the short ones instead of last, where it would run on one core
# while the others idle.
velmora_read_list(VELMORA_TEST_COSTS test_costs.txt "^[0-9]")

# velmora_test_costs(<prefix> <program> <base>): a ctest script, run after
# the program's cases are discovered, that gives each listed case of
# <prefix> the COST <base> plus its seconds.
function(velmora_test_costs prefix program base)
  set(_script "# The measured cases of ${program} (cmake/test_costs.txt).\n")
  foreach(_line IN LISTS VELMORA_TEST_COSTS)
    if(_line MATCHES "^([0-9]+) +(${prefix}\\..+)$")
      math(EXPR _cost "${base} + ${CMAKE_MATCH_1}")
      string(APPEND _script
        "list(FIND ${program}_TESTS [==[${CMAKE_MATCH_2}]==] _at)\n"
        "if(NOT _at EQUAL -1)\n"
        "  set_tests_properties([==[${CMAKE_MATCH_2}]==] PROPERTIES COST ${_cost})\n"
        "endif()\n")
    endif()
  endforeach()
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_costs.cmake)
  file(CONFIGURE OUTPUT ${_file} CONTENT "${_script}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

find_program(VELMORA_ENV_PROGRAM env REQUIRED)

# velmora_test_program(<prefix> <program> <label> <sources> <libs...>)
function(velmora_test_program prefix program label sources)
  set(_lock)
  set(_env ${VELMORA_TEST_ENV})
  if(label STREQUAL "e2e")
    # The window tests and the programs they start check no leaks at exit:
    # LeakSanitizer's tracer crashes now and then under a loaded machine, and
    # the logic and headless tests check the same code for leaks.
    list(TRANSFORM _env REPLACE "^ASAN_OPTIONS=detect_leaks=1" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(_emulator "${VELMORA_ENV_PROGRAM};${_env}")
  if(label STREQUAL "e2e")
    # Each window test on an Xvfb display of its own, so they run side by
    # side.
    list(APPEND _emulator "${PROJECT_SOURCE_DIR}/scripts/with-xvfb" --own)
    # A window test that hangs (a dialog nobody answers, a child that never
    # exits) fails at ten minutes instead of holding the run. The limit lies
    # above the sum of every wait of the longest session scenarios (about
    # five minutes, each wait at its own limit), so a slow machine fails a
    # test on the wait that names what it waited for, never on ctest's kill;
    # in the sanitizer build they take under half a minute.
    # The window tests start first: each takes seconds (the first-start
    # session close to a minute), and a cold tree has no timings of its own
    # for ctest to order by, so the short logic cases fill the cores at the
    # end instead of a window test starting last.
    # Each takes one of the `windows` that `make test`'s resource file gives
    # ctest, one for every two jobs: the program, its display and the test
    # driving it keep about two cores busy, and eight of the longest started
    # together on eight cores starved their programs until a drag or a
    # dialog's click went astray. (Two slots of ctest's own each would run
    # them one after the other at the end, with a core left idle.)
    set(_lock TIMEOUT 600 COST 100 RESOURCE_GROUPS windows:1)
  elseif(label STREQUAL "headless")
    # The editor's atlas is rasterised once, before any headless case runs
    # (editor/ui_testing), and loaded by each.
    set(_lock FIXTURES_REQUIRED velmora_headless_atlas)
  endif()
  add_executable(${program} ${sources})
  target_link_libraries(${program} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  velmora_unity(${program})
  if(TARGET velmora_test_pch)
    target_precompile_headers(${program} REUSE_FROM velmora_test_pch)
  endif()
  if(VELMORA_SANITIZE)
    # A test program starts once per case: linked at a fixed address, it has
    # no two million relocations for the loader to apply at each start.
    target_link_options(${program} PRIVATE -no-pie)
  endif()
  target_compile_options(${program} PRIVATE ${VELMORA_TEST_WARNINGS})
  target_compile_definitions(${program} PRIVATE
    VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The test environment is set by running each test through env(1): with
  # PRE_TEST discovery, a list-valued ENVIRONMENT property keeps only its
  # first entry. (`cmake -E env` does the same in 24 ms a start against env's
  # 3, which each of the trees' five thousand cases paid.)
  set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${_emulator}")
  gtest_discover_tests(${program}
    TEST_PREFIX "${prefix}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${label} ${_lock})
  if(label STREQUAL "e2e")
    velmora_test_costs(${prefix} ${program} 100)
  else()
    velmora_test_costs(${prefix} ${program} 0)
  endif()
endfunction()

# velmora_bench(<name> <libs...>): one Google Benchmark program from the
# current folder's *.cpp files.
function(velmora_bench name)
  find_package(benchmark REQUIRED)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # Built by `velmora_benchmarks` (make bench-build), not by the tree's
  # default build.
  add_executable(${name} EXCLUDE_FROM_ALL ${_src})
  add_dependencies(velmora_benchmarks ${name})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
  # GCC 12 at -O3 reports -Wrestrict inside std::string for `"n" +
  # std::to_string(i)`, and -Wmaybe-uninitialized inside a std::variant
  # moved into a vector, both of which the benchmarks' fixtures do: known
  # false reports of that compiler's inlining, not of the code (the
  # libraries they measure keep every warning).
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-maybe-uninitialized>)
endfunction()

# velmora_use_testvoice(<unit target>): the unit's tests of every layer
# (<unit>_tests, _headless_tests and _e2e_tests) read the generated test
# voices (tools/testvoice) from the folder named by VELMORA_TESTVOICE_DIR.
function(velmora_use_testvoice target)
  foreach(_program IN ITEMS ${target}_tests ${target}_headless_tests ${target}_e2e_tests)
    if(TARGET ${_program})
      add_dependencies(${_program} testvoice_models)
      target_compile_definitions(${_program} PRIVATE
        VELMORA_TESTVOICE_DIR="${VELMORA_TESTVOICE_DIR}"
        VELMORA_TESTVOICE_SCRIPT="${PROJECT_SOURCE_DIR}/tools/testvoice/testvoice.py"
        VELMORA_PYTHON3="${VELMORA_PYTHON3}")
    endif()
  endforeach()
endfunction()

# velmora_use_zip_fixtures(<unit target>): the unit's tests of every layer
# (<unit>_tests, _headless_tests and _e2e_tests) read the generated test
# archives (tools/fixtures) from the folder named by VELMORA_ZIP_FIXTURE_DIR.
function(velmora_use_zip_fixtures target)
  foreach(_program IN ITEMS ${target}_tests ${target}_headless_tests ${target}_e2e_tests)
    if(TARGET ${_program})
      add_dependencies(${_program} zip_fixtures)
      target_compile_definitions(${_program} PRIVATE
        VELMORA_ZIP_FIXTURE_DIR="${VELMORA_ZIP_FIXTURE_DIR}")
    endif()
  endforeach()
endfunction()

# velmora_embed_text(<target> <symbol> <file>): compiles the bytes of <file>
# (relative to the current source folder) into <target> as
# `extern const std::string_view <symbol>`, where <symbol> may be qualified
# ("velmora::models::builtin_catalog_text"). The source is regenerated when
# the file changes; its text must be declared by the code that uses it.
function(velmora_embed_text target symbol file)
  get_filename_component(_file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_file})
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _length)
  math(EXPR _size "${_length} / 2")
  # Sixteen bytes a line, each as a character literal.
  string(REPEAT "[0-9a-f]" 32 _line)
  string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _bytes "${_bytes}")
  string(REGEX MATCH "^(.*)::([^:]+)$" _qualified "${symbol}")
  if(_qualified)
    set(_open "namespace ${CMAKE_MATCH_1} {")
    set(_close "}  // namespace ${CMAKE_MATCH_1}")
    set(_name ${CMAKE_MATCH_2})
  else()
    set(_open "")
    set(_close "")
    set(_name ${symbol})
  endif()
  string(REPLACE "::" "_" _stem "${symbol}")
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${_stem}.cpp)
  file(RELATIVE_PATH _source ${PROJECT_SOURCE_DIR} ${_file})
  file(CONFIGURE OUTPUT ${_out} @ONLY CONTENT
"// Generated from @_source@; edit that file instead.
#include <string_view>

@_open@
namespace {
constexpr char embedded_bytes[] = {
    @_bytes@'\\0'};
}  // namespace
extern const std::string_view @_name@;
const std::string_view @_name@(embedded_bytes, @_size@);
@_close@
")
  target_sources(${target} PRIVATE ${_out})
  # Each such source names its bytes `embedded_bytes`: a unity build compiles it alone.
  set_source_files_properties(${_out} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
