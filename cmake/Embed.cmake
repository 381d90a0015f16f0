# velmora_embed(<target> SYMBOL <name> FILE <path> [ZSTD])
#
# Links the bytes of FILE into <target> as the read-only, 16-byte aligned array
# `extern "C" const unsigned char <name>[]` with its length in
# `extern "C" const unsigned long long <name>_size`. With ZSTD the bytes are
# one zstd frame (level 19) that records the content size.
function(velmora_embed target)
  cmake_parse_arguments(E "ZSTD" "SYMBOL;FILE" "" ${ARGN})
  if(NOT E_SYMBOL OR NOT E_FILE)
    message(FATAL_ERROR "velmora_embed needs SYMBOL and FILE")
  endif()
  # A file from outside the tree is a third-party asset, which the
  # third-party check (cmake/ThirdParty.cmake) requires to be declared.
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${E_FILE}" NORMALIZE _in_source)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${E_FILE}" NORMALIZE _in_binary)
  if(NOT _in_source AND NOT _in_binary)
    set_property(GLOBAL APPEND PROPERTY VELMORA_EMBEDDED_FILES "${target}|${E_FILE}")
  endif()
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/embed)
  set(_data ${E_FILE})
  if(E_ZSTD)
    set(_data ${_dir}/${E_SYMBOL}.zst)
    add_custom_command(OUTPUT ${_data}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${VELMORA_ZSTD} -19 -q -f --content-size ${E_FILE} -o ${_data}
      DEPENDS ${E_FILE}
      COMMENT "Compressing ${E_FILE}"
      VERBATIM)
  endif()
  set(_asm ${_dir}/${E_SYMBOL}.S)
  file(CONFIGURE OUTPUT ${_asm} CONTENT [=[
    .section .rodata.@E_SYMBOL@, "a", @progbits
    .balign 16
    .globl @E_SYMBOL@
    .type @E_SYMBOL@, @object
@E_SYMBOL@:
    .incbin "@_data@"
.L@E_SYMBOL@_end:
    .size @E_SYMBOL@, .L@E_SYMBOL@_end - @E_SYMBOL@
    .balign 8
    .globl @E_SYMBOL@_size
    .type @E_SYMBOL@_size, @object
@E_SYMBOL@_size:
    .quad .L@E_SYMBOL@_end - @E_SYMBOL@
    .size @E_SYMBOL@_size, 8
    .section .note.GNU-stack, "", @progbits
]=] @ONLY)
  target_sources(${target} PRIVATE ${_asm} ${_data})
  # CMake cannot see through .incbin.
  set_source_files_properties(${_asm} PROPERTIES OBJECT_DEPENDS ${_data})
endfunction()
