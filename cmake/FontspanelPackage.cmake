# SPDX-License-Identifier: MIT
# Debian packages of the install components: `cpack -G DEB` in a build folder
# configured with -DCMAKE_INSTALL_PREFIX=/usr makes libfontspanel1 (runtime)
# and libfontspanel-dev (development), each with a -dbgsym package holding the
# debug symbols stripped from its binaries. cmake/FontspanelDebian.cmake
# finishes them (ldconfig trigger, symbols file).
set(CPACK_PACKAGE_NAME fontspanel)
set(CPACK_PACKAGE_VENDOR "fontspanel developers")
set(CPACK_PACKAGE_CONTACT "${FONTSPANEL_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime development)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${FONTSPANEL_RUNTIME_PACKAGE})
# First line: the summary; the rest: the long description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Fonts panel plug-in library for desktop containers
The shared library a container loads into its process to host the Fonts panel:
it keeps the model of the user's synced fonts, decides which screen the
panel's user interface shows and feeds it rows, talks to the local font sync
agent through the container, serves the preferences tab and localizes every
text. The container calls its three C exports (initialize, processMessage,
finalize) and delivers every message as a named record with an XML body.")
# dpkg-shlibdeps reads the library's DT_NEEDED entries, so the C and C++
# runtimes become dependencies with their versions (pugixml is linked in).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file for packages built against this one; the symbols file and the
# ldconfig trigger come from cmake/FontspanelDebian.cmake.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${FONTSPANEL_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Fonts panel plug-in library: development files
The C headers, the CMake package (fontspanel::fontspanel) and the pkg-config
file for building a container against libfontspanel, and the hosting-rule
checker libfontspanel-check.so (fontspanel::check), which a container loads
in place of the library while it is developed and tested.")
# The checker's own C and C++ runtimes.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
# The .so link and the checker's default target must be exactly this build of the library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${FONTSPANEL_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")

# Read by cmake/FontspanelDebian.cmake when cpack runs.
set(CPACK_FONTSPANEL_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_FONTSPANEL_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(CPACK_FONTSPANEL_RUNTIME_PACKAGE ${FONTSPANEL_RUNTIME_PACKAGE})
set(CPACK_FONTSPANEL_SYMBOLS ${PROJECT_SOURCE_DIR}/cmake/fontspanel.symbols)
list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/FontspanelDebian.cmake)
list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/FontspanelDebian.cmake)

include(CPack)
