# How other projects find the installed library (a CMake package and a pkg-config file), and the
# Debian packages' control files of the POSIX build (scripts/package_debian.sh makes them).
include(CMakePackageConfigHelpers)

set(QLSIGN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QLSignCsp)
install(EXPORT QLSignCspTargets NAMESPACE QLSignCsp:: DESTINATION ${QLSIGN_CMAKE_PACKAGE_DIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QLSignCspConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QLSignCspConfig.cmake
  INSTALL_DESTINATION ${QLSIGN_CMAKE_PACKAGE_DIR})
# The exports are fixed within a major version: a caller of 0.1 keeps working with any 0.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QLSignCspConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QLSignCspConfig.cmake
              ${PROJECT_BINARY_DIR}/QLSignCspConfigVersion.cmake
        DESTINATION ${QLSIGN_CMAKE_PACKAGE_DIR} COMPONENT development)

# The pkg-config file names its folders from where it lies, so a tree moved elsewhere (another
# --prefix, a package root) still describes itself.
set(QLSIGN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QLSIGN_PKGCONFIG_TO_PREFIX /${QLSIGN_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" QLSIGN_PKGCONFIG_TO_PREFIX "${QLSIGN_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qlsigncsp.pc.in ${PROJECT_BINARY_DIR}/qlsigncsp.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qlsigncsp.pc DESTINATION ${QLSIGN_PKGCONFIG_DIR}
        COMPONENT development)

if(NOT WIN32)
  # The maintainer the packages name, a setting for whoever builds and ships them.
  set(QLSIGN_PACKAGE_MAINTAINER "QLSignCsp developers <qlsigncsp@example.org>"
      CACHE STRING "Maintainer field of the Debian packages: a name and an e-mail address")
  set(QLSIGN_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
  foreach(file control changelog libqlsigncsp0.shlibs)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${file}.in ${QLSIGN_DEBIAN_DIR}/${file} @ONLY)
  endforeach()
  foreach(file copyright libqlsigncsp0.triggers libqlsigncsp0.lintian-overrides)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/${file} ${QLSIGN_DEBIAN_DIR}/${file} COPYONLY)
  endforeach()
endif()
