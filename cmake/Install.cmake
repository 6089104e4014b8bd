# Install rules and the exported CMake package, so that an outside project can
#
#     find_package(Zentrova REQUIRED)
#     target_link_libraries(app PRIVATE Zentrova::zentrova)
#
# and call zcstrd through #include "zcstrd/zcstrd.h". Installed:
#   bin/Zentrova                         the benchmark
#   lib/libzentrova.a                    the library (kernels and zcstrd)
#   include/zentrova/{linalg,zcstrd}/    its headers
#   lib/cmake/Zentrova/                  the package files
# The exported target carries the numerical library the build chose, by its
# full path, and the link options that keep the program's own XERBLA.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZENTROVA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zentrova)

install(TARGETS zentrova EXPORT ZentrovaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET Zentrova)
  install(TARGETS Zentrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

file(GLOB _zentrova_linalg_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/linalg/*.h)
file(GLOB _zentrova_zcstrd_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/zcstrd/*.h)
install(FILES ${_zentrova_linalg_headers} DESTINATION include/zentrova/linalg)
install(FILES ${_zentrova_zcstrd_headers} DESTINATION include/zentrova/zcstrd)

install(EXPORT ZentrovaTargets NAMESPACE Zentrova:: DESTINATION ${ZENTROVA_CMAKE_DIR})

file(WRITE ${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake.in [[
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/ZentrovaTargets.cmake")
check_required_components(Zentrova)
]])
configure_package_config_file(${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake
                              INSTALL_DESTINATION ${ZENTROVA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZentrovaConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZentrovaConfig.cmake
              ${PROJECT_BINARY_DIR}/ZentrovaConfigVersion.cmake
        DESTINATION ${ZENTROVA_CMAKE_DIR})
