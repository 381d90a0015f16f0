# The third-party components the shipped programs are built with, declared
# where each enters the build, and the check that none is missed.
#
# velmora_third_party(<key> [COVERS <targets, library names or files…>]
#                     IDENTIFIED_BY <files…>)
#
# Declares one component: COVERS names what the build links, compiles or
# embeds of it, and each IDENTIFIED_BY file is one file owned by exactly one
# package (a library, a header of its own such as toml++/toml.hpp, never a
# shared folder; a vendored source; an asset), through which
# tools/licence_report finds the package, its version and its licence texts.
# The declarations are written to third_party.json in the build folder, which
# the licence report reads.
function(velmora_third_party key)
  cmake_parse_arguments(T "" "" "COVERS;IDENTIFIED_BY" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velmora_third_party(${key}): unexpected ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT key MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "velmora_third_party(${key}): a key is lower-case letters, digits and _")
  endif()
  get_property(_keys GLOBAL PROPERTY VELMORA_THIRD_PARTY_KEYS)
  if(key IN_LIST _keys)
    message(FATAL_ERROR "velmora_third_party(${key}): declared twice")
  endif()
  if(NOT T_IDENTIFIED_BY)
    message(FATAL_ERROR "velmora_third_party(${key}): IDENTIFIED_BY names no file")
  endif()
  foreach(_file IN LISTS T_IDENTIFIED_BY)
    if(NOT IS_ABSOLUTE "${_file}" OR IS_DIRECTORY "${_file}" OR NOT EXISTS "${_file}")
      message(FATAL_ERROR "velmora_third_party(${key}): `${_file}` is not an existing file")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELMORA_THIRD_PARTY_KEYS ${key})
  set_property(GLOBAL PROPERTY VELMORA_THIRD_PARTY_FILES_${key} ${T_IDENTIFIED_BY})
  set_property(GLOBAL PROPERTY VELMORA_THIRD_PARTY_COVERS_${key} ${T_COVERS})
  set_property(GLOBAL APPEND PROPERTY VELMORA_THIRD_PARTY_COVERED ${T_COVERS} ${T_IDENTIFIED_BY})
endfunction()

# velmora_imported_location(<out> <imported target>): the file the target
# links, of its first imported configuration when it has no plain location.
function(velmora_imported_location out target)
  get_target_property(_location ${target} IMPORTED_LOCATION)
  if(NOT _location)
    get_target_property(_configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(_config IN LISTS _configs)
      get_target_property(_location ${target} IMPORTED_LOCATION_${_config})
      if(_location)
        break()
      endif()
    endforeach()
  endif()
  if(NOT _location)
    message(FATAL_ERROR "${target} names no library file")
  endif()
  set(${out} ${_location} PARENT_SCOPE)
endfunction()

# Linked by every program on every desktop and carried by none: the thread,
# maths, loader and real-time parts of the C library, and the system's GL.
set(VELMORA_THIRD_PARTY_EXEMPT Threads::Threads OpenGL::GL m dl rt pthread)

# Whether `path` lies in the source or the build tree.
function(_velmora_in_project out path)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE _in_source)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE _in_binary)
  if(_in_source OR _in_binary)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Whether a target of ours compiles or includes files from outside the tree.
function(_velmora_outside_files out target)
  set(${out} FALSE PARENT_SCOPE)
  get_target_property(_type ${target} TYPE)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_paths)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_sources ${target} SOURCES)
    if(_sources)
      list(APPEND _paths ${_sources})
    endif()
  endif()
  get_target_property(_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(_includes)
    list(APPEND _paths ${_includes})
  endif()
  # Embedded files are listed among the sources too; they are checked as such.
  get_property(_embedded GLOBAL PROPERTY VELMORA_EMBEDDED_FILES)
  list(FILTER _embedded INCLUDE REGEX "^${target}\\|")
  list(TRANSFORM _embedded REPLACE "^[^|]*\\|" "")
  foreach(_path IN LISTS _paths)
    if(_path MATCHES "^\\$<" OR _path IN_LIST _embedded)
      continue()  # generated object lists, build-interface wrappers, embedded files
    endif()
    cmake_path(ABSOLUTE_PATH _path BASE_DIRECTORY "${_dir}" NORMALIZE OUTPUT_VARIABLE _abs)
    _velmora_in_project(_inside "${_abs}")
    if(NOT _inside)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# velmora_third_party_check(<program targets…>): walks the link closure of the
# programs (LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, recursively; an
# imported target stands for its whole package) and fails configuring for the
# first component not declared: an imported target, a target compiling or
# including files from outside the tree, a plain library name, or a file
# embedded from outside the tree. A generator expression in the closure is an
# error too, so the walk stays exact ($<LINK_ONLY:…>, CMake's mark of a static
# library's private link, is read through). Then writes third_party.json.
function(velmora_third_party_check)
  get_property(_covered GLOBAL PROPERTY VELMORA_THIRD_PARTY_COVERED)
  get_property(_embedded GLOBAL PROPERTY VELMORA_EMBEDDED_FILES)
  set(_hint "add velmora_third_party() in cmake/Dependencies.cmake")
  set(_seen)
  set(_work ${ARGN})
  while(_work)
    list(POP_FRONT _work _item)
    if(_item MATCHES "^\\$<LINK_ONLY:([^$<>]*)>$")
      set(_item "${CMAKE_MATCH_1}")
    endif()
    if(_item MATCHES "\\$<")
      message(FATAL_ERROR "generator expression in the programs' link closure: ${_item} — "
                          "link the target itself so the third-party check can follow it")
    endif()
    if(_item IN_LIST _seen OR _item IN_LIST VELMORA_THIRD_PARTY_EXEMPT)
      continue()
    endif()
    list(APPEND _seen ${_item})
    set(_name ${_item})
    if(TARGET ${_item})
      get_target_property(_real ${_item} ALIASED_TARGET)
      if(_real)
        set(_item ${_real})
      endif()
      get_target_property(_imported ${_item} IMPORTED)
      if(_imported)
        set(_needs TRUE)
      else()
        _velmora_outside_files(_needs ${_item})
        get_target_property(_type ${_item} TYPE)
        if(NOT _type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(_links ${_item} LINK_LIBRARIES)
          if(_links)
            list(APPEND _work ${_links})
          endif()
        endif()
        get_target_property(_links ${_item} INTERFACE_LINK_LIBRARIES)
        if(_links)
          list(APPEND _work ${_links})
        endif()
        foreach(_entry IN LISTS _embedded)
          string(REPLACE "|" ";" _entry "${_entry}")
          list(GET _entry 0 _target)
          list(GET _entry 1 _file)
          if(_target STREQUAL _item AND NOT _file IN_LIST _covered)
            message(FATAL_ERROR "third-party component not declared: ${_file} — ${_hint}")
          endif()
        endforeach()
      endif()
      if(_needs AND NOT _name IN_LIST _covered AND NOT _item IN_LIST _covered)
        message(FATAL_ERROR "third-party component not declared: ${_name} — ${_hint}")
      endif()
    elseif(_item MATCHES "^-")
      continue()  # a linker flag
    elseif(NOT _item IN_LIST _covered)
      message(FATAL_ERROR "third-party component not declared: ${_item} — ${_hint}")
    endif()
  endwhile()

  # The declarations, for the licence report.
  get_property(_keys GLOBAL PROPERTY VELMORA_THIRD_PARTY_KEYS)
  set(_rows)
  foreach(_key IN LISTS _keys)
    get_property(_files GLOBAL PROPERTY VELMORA_THIRD_PARTY_FILES_${_key})
    set(_quoted)
    foreach(_file IN LISTS _files)
      string(REPLACE "\\" "\\\\" _file "${_file}")
      string(REPLACE "\"" "\\\"" _file "${_file}")
      list(APPEND _quoted "\"${_file}\"")
    endforeach()
    list(JOIN _quoted ", " _files_json)
    list(APPEND _rows "    {\"key\": \"${_key}\", \"files\": [${_files_json}]}")
  endforeach()
  list(JOIN _rows ",\n" _rows_json)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/third_party.json
    CONTENT "{\n  \"components\": [\n${_rows_json}\n  ]\n}\n" @ONLY)
endfunction()
