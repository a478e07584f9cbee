# SPDX-License-Identifier: MIT
# What `cmake --install` puts in the prefix, in three components:
#   runtime      the shared library and its SONAME link        (libfontspanel1)
#   development  headers, the .so link, CMake package, .pc     (libfontspanel-dev)
#   host         the reference container and its resources     (not packaged)
# Install only copies what the build made; it builds nothing of its own.
include(CMakePackageConfigHelpers)

set(FONTSPANEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/fontspanel)

install(TARGETS fontspanel EXPORT fontspanelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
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

# The installed host finds the installed library and its resources relative to
# its own folder, so the prefix can be chosen at install time.
if(TARGET fontspanel-host)
  set(host_data ${CMAKE_INSTALL_DATADIR}/fontspanel-host)
  file(RELATIVE_PATH host_to_library ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_FULL_LIBDIR}/libfontspanel.so.${PROJECT_VERSION_MAJOR})
  file(RELATIVE_PATH host_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${host_data})
  target_compile_definitions(fontspanel-host PRIVATE
    FONTSPANEL_HOST_INSTALLED_LIBRARY="${host_to_library}"
    FONTSPANEL_HOST_INSTALLED_RESOURCES="${host_to_data}/resources")
  install(TARGETS fontspanel-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/resources/ DESTINATION ${host_data}/resources COMPONENT host)
  # The live mode serves its page from beside the resources (resources/../web).
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/web/ DESTINATION ${host_data}/web COMPONENT host)
endif()

include(cmake/FontspanelPackage.cmake)
