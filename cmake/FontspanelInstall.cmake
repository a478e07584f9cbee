# SPDX-License-Identifier: MIT
# What `cmake --install` puts in the prefix, in three components:
#   runtime      the shared library and its SONAME link        (libfontspanel1)
#   development  headers, the .so link, CMake package, .pc,
#                the checker                                   (libfontspanel-dev)
#   host         the reference container and its resources     (not packaged)
# Install only copies what the build made; it builds nothing of its own.
# The library folder is GNUInstallDirs' CMAKE_INSTALL_LIBDIR: lib/<triplet> on
# Debian when configured with -DCMAKE_INSTALL_PREFIX=/usr, as the packages are.
include(CMakePackageConfigHelpers)

# Named in the packages' Maintainer field and the changelog's entries; whoever
# publishes the packages sets their own.
set(FONTSPANEL_PACKAGE_MAINTAINER "The fontspanel developers <developers@fontspanel.example>"
  CACHE STRING "Maintainer of the Debian packages: a name and <address>")
if(FONTSPANEL_PACKAGE_MAINTAINER STREQUAL "The fontspanel developers")
  # The default of earlier builds, which had no address.
  set(FONTSPANEL_PACKAGE_MAINTAINER "The fontspanel developers <developers@fontspanel.example>" CACHE STRING
    "Maintainer of the Debian packages: a name and <address>" FORCE)
endif()

set(FONTSPANEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fontspanel)
# The checker is loaded by hand (LD_PRELOAD, FONTSPANEL_CHECK_TARGET, a debug
# link), never found by the loader's search: a private folder, not the public one.
set(FONTSPANEL_CHECK_DIR ${CMAKE_INSTALL_LIBDIR}/fontspanel)
set(FONTSPANEL_RUNTIME_PACKAGE libfontspanel${PROJECT_VERSION_MAJOR})
set(FONTSPANEL_DEV_PACKAGE libfontspanel-dev)

install(TARGETS fontspanel EXPORT fontspanelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime    # fontspanel.dll
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)  # its import library
install(FILES ${PROJECT_SOURCE_DIR}/include/fontspanel/host_interface.h
  ${FONTSPANEL_GENERATED_INCLUDE}/fontspanel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fontspanel COMPONENT development)

install(EXPORT fontspanelTargets NAMESPACE fontspanel:: DESTINATION ${FONTSPANEL_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/fontspanelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/fontspanelConfig.cmake INSTALL_DESTINATION ${FONTSPANEL_CMAKE_DIR})
# A new major version is a new ABI (and a new SONAME); minor versions only add.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/fontspanelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/fontspanelConfig.cmake ${PROJECT_BINARY_DIR}/cmake/fontspanelConfigVersion.cmake
  DESTINATION ${FONTSPANEL_CMAKE_DIR} COMPONENT development)

# The checker: fontspanel::check, the package's "check" component, a drop-in
# for fontspanel::fontspanel in a debug build. Installed, it finds the real
# library in the folder above its own.
if(TARGET fontspanel-check)
  set_target_properties(fontspanel-check PROPERTIES EXPORT_NAME check)
  target_include_directories(fontspanel-check INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${FONTSPANEL_GENERATED_INCLUDE}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  file(RELATIVE_PATH check_to_library ${CMAKE_INSTALL_FULL_LIBDIR}/fontspanel
    ${CMAKE_INSTALL_FULL_LIBDIR}/libfontspanel.so.${PROJECT_VERSION_MAJOR})
  target_compile_definitions(fontspanel-check PRIVATE FONTSPANEL_CHECK_INSTALLED_TARGET="${check_to_library}")
  install(TARGETS fontspanel-check EXPORT fontspanelCheckTargets
    LIBRARY DESTINATION ${FONTSPANEL_CHECK_DIR} COMPONENT development)
  install(EXPORT fontspanelCheckTargets NAMESPACE fontspanel:: DESTINATION ${FONTSPANEL_CMAKE_DIR}
    COMPONENT development)
endif()

# The pkg-config file names the prefix it is installed into (`--prefix` and
# CPack's /usr are known only at install time), so its last step runs then.
function(fontspanel_pc_dir var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
fontspanel_pc_dir(FONTSPANEL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
fontspanel_pc_dir(FONTSPANEL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
set(FONTSPANEL_PC_PREFIX "@FONTSPANEL_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/fontspanel.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/fontspanel.pc.in @ONLY)
install(CODE "
  get_filename_component(FONTSPANEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/fontspanel.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/fontspanel.pc\" @ONLY)
  " COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/fontspanel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# Each package's doc folder (share/doc/<package>) holds its copyright file and
# the Debian changelog of the releases, made from LICENSE and CHANGELOG.md.
find_program(FONTSPANEL_GZIP gzip)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND FONTSPANEL_GZIP)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
  string(STRIP "${license}" license)
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REGEX REPLACE "\n" "\n " FONTSPANEL_LICENSE_TEXT " ${license}")
  # A library with pugixml linked in carries pugixml's notice: its holders
  # from Debian's copyright file of the archive, under the same license.
  set(FONTSPANEL_EMBEDDED_NOTICE "")
  if(FONTSPANEL_PUGIXML STREQUAL "pugixml::static")
    set(pugixml_copyright /usr/share/doc/libpugixml-dev/copyright)
    if(NOT EXISTS ${pugixml_copyright})
      message(FATAL_ERROR "pugixml is linked in, but its notice ${pugixml_copyright} is missing")
    endif()
    file(STRINGS ${pugixml_copyright} lines)
    set(holders "")
    set(state "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^Files:.*src/pugi")
        set(state files)
      elseif(state STREQUAL "files" AND line MATCHES "^ ")
      elseif(state STREQUAL "files" AND line STREQUAL "Copyright:")
        set(state holders)
      elseif(state STREQUAL "holders" AND line MATCHES "^ +(.+)$")
        string(APPEND holders "
  ${CMAKE_MATCH_1}")
      elseif(state STREQUAL "holders")
        break()
      endif()
    endforeach()
    if(NOT holders)
      message(FATAL_ERROR "no copyright holders of pugixml's sources in ${pugixml_copyright}")
    endif()
    set(FONTSPANEL_EMBEDDED_NOTICE "Comment: libfontspanel.so.${PROJECT_VERSION_MAJOR} has pugixml ${pugixml_VERSION} linked in, from
 Debian's libpugixml-dev, under the Expat license below; its copyright:${holders}
")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/package-docs/copyright @ONLY)
  set(changelog ${PROJECT_BINARY_DIR}/package-docs/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.sh ${PROJECT_NAME} "${FONTSPANEL_PACKAGE_MAINTAINER}"
      ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.sh
    COMMENT "Writing the Debian changelog" VERBATIM)
  add_custom_target(fontspanel_debian_changelog ALL DEPENDS ${changelog})
  install(FILES ${PROJECT_BINARY_DIR}/package-docs/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FONTSPANEL_RUNTIME_PACKAGE} COMPONENT runtime)
  install(FILES ${PROJECT_BINARY_DIR}/package-docs/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${FONTSPANEL_DEV_PACKAGE} COMPONENT development)
endif()

# The installed host finds the installed library, its resources and its
# documentation relative to its own folder, so the prefix can be chosen at
# install time.
if(TARGET fontspanel-host)
  set(host_data ${CMAKE_INSTALL_DATAROOTDIR}/fontspanel-host)
  set(host_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/fontspanel-host)
  file(RELATIVE_PATH host_to_library ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}/libfontspanel.so.${PROJECT_VERSION_MAJOR})
  file(RELATIVE_PATH host_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${host_data})
  file(RELATIVE_PATH host_to_doc ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${host_doc})
  target_compile_definitions(fontspanel-host PRIVATE
    FONTSPANEL_HOST_VERSION="${PROJECT_VERSION}"
    FONTSPANEL_HOST_README="${PROJECT_SOURCE_DIR}/host/README.md"
    FONTSPANEL_HOST_INSTALLED_LIBRARY="${host_to_library}"
    FONTSPANEL_HOST_INSTALLED_RESOURCES="${host_to_data}/resources"
    FONTSPANEL_HOST_INSTALLED_DOC="${host_to_doc}/README.md")
  install(TARGETS fontspanel-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/resources/ DESTINATION ${host_data}/resources COMPONENT host)
  # The live mode serves its page from beside the resources (resources/../web).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/web/ DESTINATION ${host_data}/web COMPONENT host)
  install(FILES ${PROJECT_SOURCE_DIR}/host/README.md DESTINATION ${host_doc} COMPONENT host)
endif()

if(WIN32)
  include(cmake/FontspanelWindowsPackage.cmake)
else()
  include(cmake/FontspanelPackage.cmake)
endif()
