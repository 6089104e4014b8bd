# The include-graph check (cmake/check_includes.cmake) on a tree with two
# planted arrows into the internals, one direct and one through a src/app
# header, beside a clean file: it must fail, name both arrows and nothing
# else.
#
#   cmake -DCHECK=<cmake/check_includes.cmake> -DTREE=<this folder> -P check_planted.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with planted includes:\n${_out}")
endif()
foreach(_arrow "bench/direct.hpp -> linalg/lapack.h"
               "src/takagi_tool/through.hpp -> zcstrd/tridiag.h \\(through src/app/leaky.h\\)")
  if(NOT _out MATCHES "${_arrow}")
    message(FATAL_ERROR "the check did not name ${_arrow}:\n${_out}")
  endif()
endforeach()
if(_out MATCHES "clean")
  message(FATAL_ERROR "the check named a clean file:\n${_out}")
endif()
