# Install rules, the exported CMake package and the pkg-config file, so that
# an outside project can
#
#     find_package(Zentrova REQUIRED)
#     target_link_libraries(app PRIVATE Zentrova::zentrova)
#
# or, from a Makefile, `pkg-config --cflags --libs zentrova`, and call zcstrd
# through #include <zentrova/zcstrd.h>. Installed:
#   bin/Zentrova                         the benchmark
#   bin/ZentrovaTakagi                   the Takagi factorization of a matrix file
#   lib/libzentrova.a                    the library (kernels, zcstrd, zcttkf, zcstkf,
#                                        zcstkk)
#   lib/libzentrova.so.*                 the same as a shared library, with
#                                        BUILD_SHARED_LIBS (the default)
#   include/zentrova/                    its public headers, nothing else
#   lib/cmake/Zentrova/                  the package files
#   lib/pkgconfig/zentrova.pc            the pkg-config file
#   lib/python3.X/dist-packages/zentrova/ the Python module, when it is built
#                                        (python/CMakeLists.txt; component
#                                        python)
# The exported target carries the numerical library the build chose, by its
# full path; it sets no link option of the project's and supplies no
# illegal-argument handler of its own.
# `cpack -G DEB` in the build tree packs the same installation as a Debian
# package.
include(CMakePackageConfigHelpers)

set(ZENTROVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zentrova)

install(TARGETS zentrova EXPORT ZentrovaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(BUILD_SHARED_LIBS)
  install(TARGETS zentrova_shared EXPORT ZentrovaTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified)
endif()
install(TARGETS Zentrova ZentrovaTakagi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zentrova/complex.h
              ${PROJECT_SOURCE_DIR}/include/zentrova/takagi.h
              ${PROJECT_SOURCE_DIR}/include/zentrova/zcshtrd.h
              ${PROJECT_SOURCE_DIR}/include/zentrova/zcstkk.h
              ${PROJECT_SOURCE_DIR}/include/zentrova/zcstrd.h
              ${PROJECT_BINARY_DIR}/include/zentrova/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zentrova)

install(EXPORT ZentrovaTargets NAMESPACE Zentrova:: DESTINATION ${ZENTROVA_CMAKE_DIR})

file(WRITE ${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake.in [[
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/ZentrovaTargets.cmake")
# Zentrova::zentrova is the shared library where the installation has one,
# else the static one; Zentrova::zentrova_static is always the static one.
if(NOT TARGET Zentrova::zentrova)
  add_library(Zentrova::zentrova ALIAS Zentrova::zentrova_static)
endif()
check_required_components(Zentrova)
]])
configure_package_config_file(${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake
                              INSTALL_DESTINATION ${ZENTROVA_CMAKE_DIR})
# While the major version is 0, a minor version may break the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZentrovaConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake
              ${PROJECT_BINARY_DIR}/ZentrovaConfigVersion.cmake
        DESTINATION ${ZENTROVA_CMAKE_DIR})

# pkg-config: Libs names the numerical library too, as -L/-l of the pinned
# directory with that directory as RUNPATH (a program calls the static
# library's references to it, and the shared one's are found by its own
# RUNPATH anyway), and the library's own directory as RUNPATH, so that a
# program linked against an installation under any prefix finds the shared
# library. `pkg-config --static` adds what the static library needs beyond
# that (the C++ runtime, libm) for a program linked by the C compiler.
set(_pc_numeric "")
foreach(_lib IN LISTS ZENTROVA_NUMERIC_LIBRARIES)
  if(_lib MATCHES "^/")
    get_filename_component(_dir "${_lib}" DIRECTORY)
    get_filename_component(_name "${_lib}" NAME_WE)
    string(REGEX REPLACE "^lib" "" _name "${_name}")
    string(APPEND _pc_numeric " -L${_dir} -Wl,-rpath,${_dir} -l${_name}")
  else()
    string(APPEND _pc_numeric " ${_lib}")
  endif()
endforeach()
set(ZENTROVA_PC_NUMERIC_LIBS "${_pc_numeric}")
# Without a shared library, Libs itself must carry what the static one needs:
# FFTW (the shared library names it itself), the C++ runtime and libm.
if(BUILD_SHARED_LIBS)
  set(ZENTROVA_PC_STATIC_LIBS "")
  set(ZENTROVA_PC_PRIVATE_LIBS " -lfftw3 -lstdc++ -lm")
else()
  set(ZENTROVA_PC_STATIC_LIBS " -lfftw3 -lstdc++ -lm")
  set(ZENTROVA_PC_PRIVATE_LIBS "")
endif()
# The prefix relative to the file's own directory, so that the file is right
# wherever the installation is put (cmake --install --prefix, the package).
file(RELATIVE_PATH ZENTROVA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zentrova.pc.in ${PROJECT_BINARY_DIR}/zentrova.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zentrova.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package. The program's shared-library dependencies are found
# by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VENDOR "Zentrova developers")
set(CPACK_PACKAGE_CONTACT "Zentrova developers <zentrova@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shared library gets its shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# A program that links the library, static or shared, links the numerical
# library the build pinned too (the package files name it): it needs that
# library's development files.
if(ZENTROVA_BLAS STREQUAL "OpenBLAS")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libopenblas-serial-dev")
elseif(ZENTROVA_BLAS STREQUAL "OpenBLASThreaded")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libopenblas-pthread-dev")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "liblapack-dev, libblas-dev")
endif()
# A program linking the static library links FFTW too (the package files
# name it by its development link).
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libfftw3-dev")
# The Python module, when it is built, needs NumPy at run time.
if(ZENTROVA_PYTHON_INSTALLED)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", python3-numpy")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)

# The package is built and checked by a test (it needs the build's
# Release-configured package files, not a sanitizer build's).
if(ZENTROVA_TESTS AND NOT ZENTROVA_SANITIZE)
  string(REGEX REPLACE ",.*" "" _first_dependency "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  set(_shared_files "")
  if(BUILD_SHARED_LIBS)
    get_target_property(_soversion zentrova_shared SOVERSION)
    set(_shared_files libzentrova.so libzentrova.so.${_soversion}
                      libzentrova.so.${PROJECT_VERSION})
  endif()
  add_test(NAME debian_package
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DWORK_DIR=${PROJECT_BINARY_DIR}/package-check
                   -DDEPENDS=${_first_dependency}
                   "-DPYTHON_FILES=${ZENTROVA_PYTHON_INSTALLED}"
                   -DSHARED=${BUILD_SHARED_LIBS} "-DSHARED_FILES=${_shared_files}"
                   -DEXAMPLE_DIR=${PROJECT_SOURCE_DIR}/examples
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_package.cmake)
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
if(ZENTROVA_TESTS)
  add_test(NAME changelog_version
           COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                   -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/check_changelog.cmake)
endif()
