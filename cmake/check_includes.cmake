# The include graph of the library's consumers: fails when a source or
# header under python/, src/takagi_tool/, src/pzcstrd_app/ or bench/
# includes a header of the library's internals (src/linalg, src/zcstrd,
# src/zcshtrd, src/takagi, src/takagi_k, src/pzcstrd), directly or through
# a header of src/app or src/common. The consumers may include
# <zentrova/...>, their own folder's headers, src/app's and src/common's; a
# src/app or src/common header they include is followed, and must keep to
# the same rule (the program's modules and the programs' support library
# include the internals in their sources only).
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_includes.cmake
#
# An include "x" is looked up beside the including file, then under src/,
# as the build's include paths find it; one that names an internal folder
# (linalg/..., ../zcstrd/...) counts even when no such file exists. Every
# arrow found is printed as "file -> include" before the check fails.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes: SOURCE_DIR is not set")
endif()
get_filename_component(_root "${SOURCE_DIR}" ABSOLUTE)

set(_consumers python src/takagi_tool src/pzcstrd_app bench)
set(_internal linalg zcstrd zcshtrd takagi takagi_k pzcstrd)
list(JOIN _internal "|" _internal_alt)
set(_internal_re "^src/(${_internal_alt})/")
# The folders whose headers the consumers may include, followed.
set(_followed app common)
list(JOIN _followed "|" _followed_alt)
set(_followed_re "^src/(${_followed_alt})/.*\\.h$")

# The path of `file` relative to the tree.
function(_relative file out)
  file(RELATIVE_PATH _rel "${_root}" "${file}")
  set(${out} "${_rel}" PARENT_SCOPE)
endfunction()

# The includes of `file` ("..." and <...>), one per element.
function(_includes file out)
  file(STRINGS "${file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  set(_found "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" _name "${_line}")
    list(APPEND _found "${_name}")
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

set(_arrows "")
set(_seen "")

# Checks the includes of `file` (absolute), reached from `origin` (the
# consumer file, relative): records an arrow for every internal header, and
# follows the headers of src/app and src/common.
function(_check file origin)
  get_filename_component(_dir "${file}" DIRECTORY)
  _includes("${file}" _names)
  foreach(_name IN LISTS _names)
    set(_resolved "")
    foreach(_base "${_dir}" "${_root}/src")
      get_filename_component(_candidate "${_name}" ABSOLUTE BASE_DIR "${_base}")
      if(EXISTS "${_candidate}" AND NOT IS_DIRECTORY "${_candidate}")
        set(_resolved "${_candidate}")
        break()
      endif()
    endforeach()
    if(_resolved)
      _relative("${_resolved}" _rel)
    else()
      # Not in the tree: judged by the name as the src/ path would read it.
      get_filename_component(_candidate "${_name}" ABSOLUTE BASE_DIR "${_root}/src")
      _relative("${_candidate}" _rel)
    endif()
    if(_rel MATCHES "${_internal_re}")
      _relative("${file}" _from)
      if(_from STREQUAL origin)
        set(_via "")
      else()
        set(_via " (through ${_from})")
      endif()
      set(_arrows "${_arrows}  ${origin} -> ${_name}${_via}\n")
    elseif(_resolved AND _rel MATCHES "${_followed_re}" AND NOT _resolved IN_LIST _seen)
      list(APPEND _seen "${_resolved}")
      set(_seen "${_seen}" PARENT_SCOPE)
      _check("${_resolved}" "${origin}")
    endif()
  endforeach()
  set(_arrows "${_arrows}" PARENT_SCOPE)
endfunction()

set(_count 0)
foreach(_folder IN LISTS _consumers)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_root}/${_folder}/*.cpp"
       "${_root}/${_folder}/*.h" "${_root}/${_folder}/*.hpp" "${_root}/${_folder}/*.c")
  foreach(_file IN LISTS _files)
    _relative("${_file}" _origin)
    set(_seen "")
    _check("${_file}" "${_origin}")
    math(EXPR _count "${_count} + 1")
  endforeach()
endforeach()

if(_count EQUAL 0)
  message(FATAL_ERROR "check_includes: no consumer file under ${_root}")
endif()
if(NOT _arrows STREQUAL "")
  message(FATAL_ERROR "check_includes: includes of the library's internals from its consumers "
                      "(use <zentrova/...> or a header of src/app or src/common that "
                      "includes none):\n"
                      "${_arrows}")
endif()
message(STATUS "check_includes: ${_count} files of the consumers, no include of the internals")
