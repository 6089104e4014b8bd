# Builds the Debian package of the build BUILD_DIR with `cpack -G DEB` into
# WORK_DIR and checks it: the two programs, the library, exactly the public
# headers, the CMake package and pkg-config files, the shared library's
# files SHARED_FILES when it is built, the Python module's files
# PYTHON_FILES when it is built, and the declared dependency DEPENDS (the
# numerical library's development package); then outside programs build and
# run against the unpacked package (cmake/check_consumers.cmake, with the
# shared library when SHARED is ON). Run with cmake -P.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
                        -B ${WORK_DIR}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
file(GLOB _deb ${WORK_DIR}/*.deb)
if(NOT _rc EQUAL 0 OR NOT _deb)
  message(FATAL_ERROR "cpack -G DEB failed (${_rc}):\n${_out}")
endif()

execute_process(COMMAND dpkg-deb --contents ${_deb} OUTPUT_VARIABLE _list RESULT_VARIABLE _rc)
string(REGEX MATCHALL "\\./usr/[^\n]*[^/\n]\n" _files "${_list}")
string(REPLACE "\n" "" _files "${_files}")
list(TRANSFORM _files REPLACE " -> .*$" "")
# The exported targets' per-configuration file is named after the build type.
list(TRANSFORM _files REPLACE "ZentrovaTargets-[a-z]+\\.cmake$" "ZentrovaTargets-CONFIG.cmake")
set(_expected
  ./usr/bin/Zentrova
  ./usr/bin/ZentrovaTakagi
  ./usr/include/zentrova/complex.h
  ./usr/include/zentrova/takagi.h
  ./usr/include/zentrova/version.h
  ./usr/include/zentrova/zcshtrd.h
  ./usr/include/zentrova/zcstkk.h
  ./usr/include/zentrova/zcstrd.h
  ./usr/lib/cmake/Zentrova/ZentrovaConfig.cmake
  ./usr/lib/cmake/Zentrova/ZentrovaConfigVersion.cmake
  ./usr/lib/cmake/Zentrova/ZentrovaTargets-CONFIG.cmake
  ./usr/lib/cmake/Zentrova/ZentrovaTargets.cmake
  ./usr/lib/libzentrova.a
  ./usr/lib/pkgconfig/zentrova.pc)
# The shared library, its SONAME link and its development link.
foreach(_file IN LISTS SHARED_FILES)
  list(APPEND _expected ./usr/lib/${_file})
endforeach()
# The Python module's files, relative to the prefix, when it is built.
foreach(_file IN LISTS PYTHON_FILES)
  list(APPEND _expected ./usr/${_file})
endforeach()
list(SORT _expected)
list(SORT _files)
if(NOT _files STREQUAL _expected)
  message(FATAL_ERROR "package contents:\n${_files}\nexpected:\n${_expected}")
endif()

execute_process(COMMAND dpkg-deb --field ${_deb} Depends OUTPUT_VARIABLE _depends)
if(NOT _depends MATCHES "${DEPENDS}")
  message(FATAL_ERROR "Depends: ${_depends} does not name ${DEPENDS}")
endif()

# Outside programs build and run against the unpacked package.
set(_root ${WORK_DIR}/root)
execute_process(COMMAND dpkg-deb -x ${_deb} ${_root} COMMAND_ERROR_IS_FATAL ANY)
set(PREFIX ${_root}/usr)
set(WORK_DIR ${WORK_DIR}/consumers)
include(${CMAKE_CURRENT_LIST_DIR}/check_consumers.cmake)
message("${_deb}: Depends: ${_depends}")
