# The one place of the Fortran symbols: fails when a source or header under
# src/, bench/, python/ or tests/ declares a BLAS, LAPACK, BLACS, PBLAS or
# ScaLAPACK routine (a function whose name ends in an underscore) anywhere
# but src/linalg/lapack.h and its distributed counterpart
# src/pzcstrd/scalapack.h. src/app/xerbla.cpp is let through: it defines
# the program's own xerbla_, the handler LAPACK calls, and declares nothing.
# examples/ is not looked at: its programs are built against the installed
# library, as a user's are, and declare what they call themselves.
#
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_fortran.cmake
#
# A declaration is found by its first line: a return type, then a name of
# lower-case letters and digits ending in "_", then "(". Every one found is
# printed as "file: text" before the check fails. The check's own
# planted tree, tests/fortran_decls/, is left out.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_fortran: SOURCE_DIR is not set")
endif()
get_filename_component(_root "${SOURCE_DIR}" ABSOLUTE)

set(_homes src/linalg/lapack.h src/pzcstrd/scalapack.h src/app/xerbla.cpp)
set(_types "void|int|double|float|char|lapack_int|int32_t|int64_t|Complex")
set(_decl_re "^[ \t]*(extern[ \t]+\"C\"[ \t]+)?(const[ \t]+)?(${_types})[ \t*]+[a-z][a-z0-9]*_[ \t]*\\(")

set(_found "")
set(_count 0)
foreach(_folder src bench python tests)
  file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_root}/${_folder}/*.cpp"
       "${_root}/${_folder}/*.h" "${_root}/${_folder}/*.hpp" "${_root}/${_folder}/*.c")
  foreach(_file IN LISTS _files)
    file(RELATIVE_PATH _rel "${_root}" "${_file}")
    if(_rel IN_LIST _homes OR _rel MATCHES "^tests/fortran_decls/")
      continue()
    endif()
    math(EXPR _count "${_count} + 1")
    file(STRINGS "${_file}" _lines REGEX "${_decl_re}")
    foreach(_line IN LISTS _lines)
      if(_line MATCHES "${_decl_re}")
        string(STRIP "${_line}" _text)
        set(_found "${_found}  ${_rel}: ${_text}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_count EQUAL 0)
  message(FATAL_ERROR "check_fortran: no source file under ${_root}")
endif()
if(NOT _found STREQUAL "")
  message(FATAL_ERROR "check_fortran: Fortran routines declared outside src/linalg/lapack.h and "
                      "src/pzcstrd/scalapack.h (declare them there and include that header):\n"
                      "${_found}")
endif()
message(STATUS "check_fortran: ${_count} files, no Fortran declaration outside its two headers")
