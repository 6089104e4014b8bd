# The include-graph check (cmake/check_includes.cmake) on a tree with three
# planted arrows into the internals, one direct, one through a src/app
# header and one through a src/common header, beside a clean file that
# includes a clean header of each: it must fail, name the three arrows and
# nothing else.
#
#   cmake -DCHECK=<cmake/check_includes.cmake> -DTREE=<this folder> -P check_planted.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with planted includes:\n${_out}")
endif()
foreach(_arrow "bench/direct.hpp -> linalg/lapack.h"
               "src/takagi_tool/through.hpp -> zcstrd/tridiag.h \\(through src/app/leaky.h\\)"
               "src/pzcstrd_app/through.hpp -> linalg/records.h \\(through src/common/leaky.h\\)")
  if(NOT _out MATCHES "${_arrow}")
    message(FATAL_ERROR "the check did not name ${_arrow}:\n${_out}")
  endif()
endforeach()
if(_out MATCHES "clean")
  message(FATAL_ERROR "the check named a clean file:\n${_out}")
endif()
