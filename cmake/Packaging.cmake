# How other projects find the installed library (a CMake package and a pkg-config file), and the
# Debian package of the POSIX build.
include(CMakePackageConfigHelpers)

set(QLSIGN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QLSignCsp)
install(EXPORT QLSignCspTargets NAMESPACE QLSignCsp:: DESTINATION ${QLSIGN_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QLSignCspConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QLSignCspConfig.cmake
  INSTALL_DESTINATION ${QLSIGN_CMAKE_PACKAGE_DIR})
# The exports are fixed within a major version: a caller of 0.1 keeps working with any 0.x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QLSignCspConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QLSignCspConfig.cmake
              ${PROJECT_BINARY_DIR}/QLSignCspConfigVersion.cmake
        DESTINATION ${QLSIGN_CMAKE_PACKAGE_DIR})

# The pkg-config file names its folders from where it lies, so a tree moved elsewhere (another
# --prefix, a package root) still describes itself.
set(QLSIGN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QLSIGN_PKGCONFIG_TO_PREFIX /${QLSIGN_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" QLSIGN_PKGCONFIG_TO_PREFIX "${QLSIGN_PKGCONFIG_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qlsigncsp.pc.in ${PROJECT_BINARY_DIR}/qlsigncsp.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qlsigncsp.pc DESTINATION ${QLSIGN_PKGCONFIG_DIR})

if(NOT WIN32)
  # cpack -G DEB --config build/CPackConfig.cmake: everything installed, under /usr.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME qlsigncsp)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "QLSignCsp developers")
  set(CPACK_PACKAGE_CONTACT "QLSignCsp developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "the current user's certificates and keys behind a flat C interface")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QLSignCsp developers")
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # The summary is the first line of the package's description; this is the rest, which CPack
  # indents as the control file wants.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "QLSignCsp gives an electronic-signature application 24 C functions: listing
and picking signing certificates, PKCS #7 and bare RSA signatures, MD5, DES
and AES-128, PKCS #12 import into key containers, the signature PIN and a
self-test.

This package holds the library with its header, CMake package and pkg-config
file, its CryptoAPI subset over OpenSSL 3, the terminal certificate chooser
and the qlsign command line.")
  # The libraries' own dependencies, as dpkg-shlibdeps reads them (libssl3, libc6, libstdc++6),
  # and a shlibs file with the ldconfig trigger for the libraries this package brings.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # Without debugging information: the package is for running, not for debugging the library.
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
