# velmora_unit(<target> [THREADED] DEPS <public deps...> PRIVATE_DEPS <...> TEST_DEPS <...>
#              HEADLESS_TEST_DEPS <...>)
#
# One unit = one folder with include/, src/ and tests/. Creates the static
# library <target> from src/*.cpp, and when tests/ holds sources, one
# GoogleTest executable <target>_tests registered with ctest. THREADED marks
# a unit that starts threads: only those units' tests are built in the
# thread-sanitizer build. In the fuzz build, each fuzz/<name>.cpp becomes the
# libFuzzer program <target>_<name>_fuzz with the seed corpus fuzz/corpus/<name>/.
set(VELMORA_WARNINGS -Wall -Wextra -Werror)
set(VELMORA_TEST_ENV "QUORVANTEL_ORT_LIB=${VELMORA_ORT_LIBRARY}")
if(VELMORA_SANITIZE)
  list(APPEND VELMORA_TEST_ENV
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(VELMORA_TSAN)
  list(APPEND VELMORA_TEST_ENV
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:halt_on_error=1:second_deadlock_stack=1")
endif()

# The thread-sanitizer build's test programs, built by `velmora_tsan_tests`.
if(VELMORA_TSAN AND NOT TARGET velmora_tsan_tests)
  add_custom_target(velmora_tsan_tests)
endif()

function(velmora_unit target)
  cmake_parse_arguments(U "THREADED" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;HEADLESS_TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(_src)
    add_library(${target} STATIC ${_src})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${U_DEPS} PRIVATE ${U_PRIVATE_DEPS})
    target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${U_DEPS})
  endif()
  set(VELMORA_UNIT_THREADED ${U_THREADED})
  velmora_unit_tests(${target} ${target} ${U_TEST_DEPS} HEADLESS_DEPS ${U_HEADLESS_TEST_DEPS})
  if(VELMORA_TSAN AND TARGET ${target}_tests)
    add_dependencies(velmora_tsan_tests ${target}_tests)
  endif()
  velmora_unit_fuzz(${target})
endfunction()

# velmora_unit_fuzz(<unit target>): the fuzz/ folder of the current unit, in
# the fuzz build only. The list of programs and corpora goes to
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
  endforeach()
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
  if(_headless)
    velmora_test_program(${name} ${name}_headless_tests headless "${_headless}"
      ${T_UNPARSED_ARGUMENTS} ${T_HEADLESS_DEPS})
  endif()
  if(_e2e)
    velmora_test_program(${name} ${name}_e2e_tests e2e "${_e2e}" ${T_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# velmora_test_program(<prefix> <program> <label> <sources> <libs...>)
function(velmora_test_program prefix program label sources)
  set(_lock)
  if(label STREQUAL "e2e")
    set(_lock RESOURCE_LOCK display)
  endif()
  add_executable(${program} ${sources})
  target_link_libraries(${program} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${program} PRIVATE ${VELMORA_WARNINGS})
  target_compile_definitions(${program} PRIVATE
    VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The test environment is set by running each test through `cmake -E env`:
  # with PRE_TEST discovery, a list-valued ENVIRONMENT property keeps only its
  # first entry.
  set_target_properties(${program} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${VELMORA_TEST_ENV}")
  gtest_discover_tests(${program}
    TEST_PREFIX "${prefix}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${label} ${_lock})
endfunction()

# velmora_bench(<name> <libs...>): one Google Benchmark program from the
# current folder's *.cpp files.
function(velmora_bench name)
  find_package(benchmark REQUIRED)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${VELMORA_WARNINGS})
endfunction()

# velmora_use_testvoice(<unit target>): the unit's tests read the generated
# test voices (tools/testvoice) from the folder named by VELMORA_TESTVOICE_DIR.
function(velmora_use_testvoice target)
  if(TARGET ${target}_tests)
    add_dependencies(${target}_tests testvoice_models)
    target_compile_definitions(${target}_tests PRIVATE
      VELMORA_TESTVOICE_DIR="${VELMORA_TESTVOICE_DIR}"
      VELMORA_TESTVOICE_SCRIPT="${PROJECT_SOURCE_DIR}/tools/testvoice/testvoice.py"
      VELMORA_PYTHON3="${VELMORA_PYTHON3}")
  endif()
endfunction()

# velmora_use_zip_fixtures(<unit target>): the unit's tests read the generated
# test archives (tools/fixtures) from the folder named by VELMORA_ZIP_FIXTURE_DIR.
function(velmora_use_zip_fixtures target)
  if(TARGET ${target}_tests)
    add_dependencies(${target}_tests zip_fixtures)
    target_compile_definitions(${target}_tests PRIVATE
      VELMORA_ZIP_FIXTURE_DIR="${VELMORA_ZIP_FIXTURE_DIR}")
  endif()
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
endfunction()
