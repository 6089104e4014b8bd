# Chooses the LAPACK/BLAS the project links, on purpose and pinned by
# directory: Debian's alternatives system can point libblas.so.3 and
# liblapack.so.3 at any installed implementation, so we search the
# implementation's own directory first and keep it in the RUNPATH.
#
#   ZENTROVA_BLAS=OpenBLAS          single-threaded OpenBLAS (default): fastest
#                                   on one core, and `clock` then measures the
#                                   run, not the sum over threads.
#   ZENTROVA_BLAS=Reference         the reference BLAS and LAPACK.
#   ZENTROVA_BLAS=OpenBLASThreaded  the pthread build of OpenBLAS.
set(ZENTROVA_BLAS "OpenBLAS" CACHE STRING "Numerical library: OpenBLAS, Reference, OpenBLASThreaded")
set_property(CACHE ZENTROVA_BLAS PROPERTY STRINGS OpenBLAS Reference OpenBLASThreaded)

set(_multiarch_dir "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
if(ZENTROVA_BLAS STREQUAL "OpenBLAS")
  set(_pin_dirs "${_multiarch_dir}/openblas-serial")
  set(BLA_VENDOR OpenBLAS)
elseif(ZENTROVA_BLAS STREQUAL "OpenBLASThreaded")
  set(_pin_dirs "${_multiarch_dir}/openblas-pthread")
  set(BLA_VENDOR OpenBLAS)
elseif(ZENTROVA_BLAS STREQUAL "Reference")
  set(_pin_dirs "${_multiarch_dir}/lapack" "${_multiarch_dir}/blas")
  set(BLA_VENDOR Generic)
else()
  message(FATAL_ERROR "ZENTROVA_BLAS must be OpenBLAS, Reference or OpenBLASThreaded")
endif()
foreach(_d IN LISTS _pin_dirs)
  if(NOT IS_DIRECTORY "${_d}")
    message(FATAL_ERROR "ZENTROVA_BLAS=${ZENTROVA_BLAS}: ${_d} not found; "
                        "install the library (see README)")
  endif()
endforeach()
list(PREPEND CMAKE_LIBRARY_PATH ${_pin_dirs})
set(BLA_STATIC OFF)
find_package(BLAS REQUIRED)
find_package(LAPACK REQUIRED)

set(ZENTROVA_NUMERIC_LIBRARIES ${LAPACK_LIBRARIES} ${BLAS_LIBRARIES})
list(REMOVE_DUPLICATES ZENTROVA_NUMERIC_LIBRARIES)
foreach(_lib IN LISTS ZENTROVA_NUMERIC_LIBRARIES)
  if(_lib MATCHES "^/")
    get_filename_component(_dir "${_lib}" DIRECTORY)
    list(FIND _pin_dirs "${_dir}" _found)
    if(_found EQUAL -1 AND _lib MATCHES "(blas|lapack)")
      message(FATAL_ERROR "Found ${_lib} outside the pinned directories ${_pin_dirs}")
    endif()
  endif()
endforeach()
message(STATUS "Numerical library (${ZENTROVA_BLAS}): ${ZENTROVA_NUMERIC_LIBRARIES}")

# The RUNPATH of the project's executables (ProjectOptions.cmake).
set(ZENTROVA_NUMERIC_RPATH ${_pin_dirs})
