# The check of the Fortran declarations (cmake/check_fortran.cmake) on a
# tree with two planted declarations outside their homes, beside the home
# src/linalg/lapack.h and a clean line: it must fail, name both and nothing
# else.
#
#   cmake -DCHECK=<cmake/check_fortran.cmake> -DTREE=<this folder> -P check_planted.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with planted declarations:\n${_out}")
endif()
foreach(_decl "bench/stray.hpp: double dznrm2_" "bench/stray.hpp: extern \"C\" void zgemv_")
  if(NOT _out MATCHES "${_decl}")
    message(FATAL_ERROR "the check did not name ${_decl}:\n${_out}")
  endif()
endforeach()
if(_out MATCHES "zgemm_|clean_norm")
  message(FATAL_ERROR "the check named a declaration in its home or a clean line:\n${_out}")
endif()
