# SPDX-License-Identifier: MIT
# Debian packages of the install components: `cpack -G DEB` in the build folder
# makes libfontspanel1 (runtime) and libfontspanel-dev (development).
set(CPACK_PACKAGE_NAME fontspanel)
set(CPACK_PACKAGE_VENDOR "fontspanel developers")
# The Maintainer field; whoever publishes the packages sets their own address.
set(FONTSPANEL_PACKAGE_MAINTAINER "The fontspanel developers" CACHE STRING "Maintainer of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${FONTSPANEL_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime development)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libfontspanel${PROJECT_VERSION_MAJOR})
# First line: the summary; the rest: the long description.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Fonts panel plug-in library for desktop containers
The shared library a container loads into its process to host the Fonts panel.")
# dpkg-shlibdeps reads the library's DT_NEEDED entries, so the pugixml runtime
# package (and the C and C++ runtimes) become dependencies with their versions.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file and the ldconfig trigger, as Debian's own library packages have.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libfontspanel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Fonts panel plug-in library: development files
The C headers, the CMake package (fontspanel::fontspanel) and the pkg-config
file for building a container against libfontspanel.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
# The .so link must point at exactly this build of the library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libfontspanel${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")

include(CPack)
