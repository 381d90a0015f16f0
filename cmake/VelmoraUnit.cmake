# velmora_unit(<target> [THREADED] DEPS <public deps...> PRIVATE_DEPS <...> TEST_DEPS <...>)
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
  cmake_parse_arguments(U "THREADED" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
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
  velmora_unit_tests(${target} ${target} ${U_TEST_DEPS})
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

# velmora_unit_tests(<name> <libs...>): the tests/ folder of the current unit.
function(velmora_unit_tests name)
  # In the thread-sanitizer build, only a THREADED unit's tests (the flag is
  # set by velmora_unit for the call).
  if(NOT VELMORA_BUILD_TESTS OR (VELMORA_TSAN AND NOT VELMORA_UNIT_THREADED))
    return()
  endif()
  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _tests)
    return()
  endif()
  add_executable(${name}_tests ${_tests})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name}_tests PRIVATE ${VELMORA_WARNINGS})
  target_compile_definitions(${name}_tests PRIVATE
    VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The test environment is set by running each test through `cmake -E env`:
  # with PRE_TEST discovery, a list-valued ENVIRONMENT property keeps only its
  # first entry.
  set_target_properties(${name}_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${VELMORA_TEST_ENV}")
  gtest_discover_tests(${name}_tests
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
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
