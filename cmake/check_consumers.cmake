# Builds and runs outside programs against an installation of Zentrova under
# PREFIX (a `cmake --install` prefix, or the /usr of an unpacked Debian
# package), in WORK_DIR, from the examples in EXAMPLE_DIR. Included by
# examples/installed_example.cmake and cmake/check_package.cmake. Fails
# unless
#  - the C-only CMake project examples/c builds, and its programs run, with
#    Zentrova::zentrova and with Zentrova::zentrova_static;
#  - examples/Makefile builds the C++ and the C examples (the Takagi
#    factorization, and the largest Takagi pairs with their FFT dependency)
#    through pkg-config, with the shared and with the static library, and
#    they run;
#  - each program that should link the shared library (SHARED=ON) names it,
#    and each static one does not.
# Sets ZENTROVA_CONSUMER_OUTPUT to the C++ example's output.

function(_consumer_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${_rc}):\n${_out}")
  endif()
endfunction()

# Runs PROGRAM (no error output allowed) and checks whether it links the
# shared library: EXPECT is ON or OFF.
function(_consumer_check program expect)
  execute_process(COMMAND ${program} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT _err STREQUAL "")
    message(FATAL_ERROR "${program} failed (${_rc}): ${_out}${_err}")
  endif()
  execute_process(COMMAND readelf -d ${program} OUTPUT_VARIABLE _dynamic
                  COMMAND_ERROR_IS_FATAL ANY)
  if(_dynamic MATCHES "NEEDED[^\n]*libzentrova\\.so")
    set(_shared ON)
  else()
    set(_shared OFF)
  endif()
  if(NOT _shared STREQUAL expect)
    message(FATAL_ERROR "${program}: links the shared library: ${_shared}, expected ${expect}")
  endif()
  set(_consumer_last_output "${_out}" PARENT_SCOPE)
endfunction()

# CMake, C only.
_consumer_run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR}/c -B ${WORK_DIR}/c -DCMAKE_PREFIX_PATH=${PREFIX}
              -DCMAKE_BUILD_TYPE=Release)
_consumer_run(${CMAKE_COMMAND} --build ${WORK_DIR}/c)
_consumer_check(${WORK_DIR}/c/takagi_example ${SHARED})
_consumer_check(${WORK_DIR}/c/takagi_example_static OFF)
_consumer_check(${WORK_DIR}/c/takagi_k_example ${SHARED})
_consumer_check(${WORK_DIR}/c/takagi_k_example_static OFF)

# pkg-config, from a Makefile.
find_program(_make NAMES make gmake REQUIRED)
file(GLOB _pc_dirs ${PREFIX}/lib*/pkgconfig ${PREFIX}/lib/*/pkgconfig)
list(JOIN _pc_dirs ":" _pc_path)
set(ENV{PKG_CONFIG_PATH} "${_pc_path}")
file(MAKE_DIRECTORY ${WORK_DIR}/make)
_consumer_run(${_make} -f ${EXAMPLE_DIR}/Makefile EXAMPLE_DIR=${EXAMPLE_DIR} OUT=${WORK_DIR}/make)
_consumer_check(${WORK_DIR}/make/takagi_example ${SHARED})
_consumer_check(${WORK_DIR}/make/takagi_example_static OFF)
_consumer_check(${WORK_DIR}/make/takagi_k_example ${SHARED})
_consumer_check(${WORK_DIR}/make/takagi_k_example_static OFF)
_consumer_check(${WORK_DIR}/make/zcstrd_example ${SHARED})
set(ZENTROVA_CONSUMER_OUTPUT "${_consumer_last_output}")
