# Installs the build's Python component into a fresh prefix and imports the
# package from there, in a directory outside the source and build trees'
# packages: what `cmake --install` places is complete and loads on its own.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSITE=... -DPYTHON=... -P check_installed.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                        --component python
                RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${_rc})")
endif()
set(_site ${WORK_DIR}/prefix/${SITE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${_site} PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1
          ${PYTHON} -c [==[
import os, zentrova
assert zentrova.__file__.startswith(os.environ["PYTHONPATH"]), zentrova.__file__
sigma, W = zentrova.takagi([[2, 1j], [1j, 2]], seed=1)
print(zentrova.__version__, sigma.shape, W.shape)
]==]
  WORKING_DIRECTORY ${WORK_DIR}/run RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "import from ${_site} failed:\n${_err}")
endif()
message(STATUS "installed package: ${_out}")
