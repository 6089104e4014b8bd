# Installs the build BUILD_DIR into a fresh prefix under WORK_DIR and uses it
# as outside projects do. Run with cmake -P. Fails unless
#  - the prefix holds exactly the public headers, under include/zentrova/;
#  - the examples configure, build and run on their own against it
#    (find_package), zcstrd_example without any error output;
#  - xerbla_check behaves as xerbla_check_lapack: a program that links
#    Zentrova keeps its LAPACK's own handling of an illegal argument;
#  - the outside C and C++ programs of cmake/check_consumers.cmake build
#    against it (CMake, C only; a Makefile through pkg-config), with the
#    shared library (SHARED=ON) and with the static one, and run.
# Prints zcstrd_example's output.
file(REMOVE_RECURSE ${WORK_DIR})
set(_prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out
                  ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${_rc}):\n${_out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${_prefix})

file(GLOB_RECURSE _headers RELATIVE ${_prefix} ${_prefix}/include/*)
set(_public include/zentrova/complex.h include/zentrova/takagi.h include/zentrova/version.h
            include/zentrova/zcshtrd.h include/zentrova/zcstkk.h include/zentrova/zcstrd.h)
list(SORT _headers)
if(NOT _headers STREQUAL _public)
  message(FATAL_ERROR "installed headers: ${_headers}; expected only ${_public}")
endif()

run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${_prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

execute_process(COMMAND ${WORK_DIR}/build/zcstrd_example RESULT_VARIABLE _rc
                OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _err STREQUAL "")
  message(FATAL_ERROR "the installed example failed (${_rc}): ${_err}")
endif()

execute_process(COMMAND ${WORK_DIR}/build/xerbla_check RESULT_VARIABLE _rc_z
                OUTPUT_VARIABLE _out_z ERROR_VARIABLE _err_z)
execute_process(COMMAND ${WORK_DIR}/build/xerbla_check_lapack RESULT_VARIABLE _rc_l
                OUTPUT_VARIABLE _out_l ERROR_VARIABLE _err_l)
if(NOT _rc_z STREQUAL _rc_l OR NOT _out_z STREQUAL _out_l OR NOT _err_z STREQUAL _err_l)
  message(FATAL_ERROR "an illegal ZGEMM call behaves differently with Zentrova linked:\n"
                      "with Zentrova (${_rc_z}): ${_out_z}${_err_z}\n"
                      "LAPACK alone (${_rc_l}): ${_out_l}${_err_l}")
endif()
if(_out_l STREQUAL "" AND _err_l STREQUAL "")
  message(FATAL_ERROR "the illegal ZGEMM call printed nothing: it was not reported")
endif()

# The C-only CMake project and the Makefile, with the shared library (SHARED)
# and with the static one.
set(PREFIX ${_prefix})
set(WORK_DIR ${WORK_DIR}/consumers)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/check_consumers.cmake)

message("${_out}")
