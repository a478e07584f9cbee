# SPDX-License-Identifier: MIT
# The Windows package: `cpack -G ZIP` in a mingw-w64 build folder makes
# fontspanel-<version>-win32.zip (win64 for the 64-bit build) holding
# bin/fontspanel.dll, the headers, the import library, the CMake package and,
# when it is built, the reference container.
set(CPACK_PACKAGE_NAME fontspanel)
set(CPACK_PACKAGE_VENDOR "fontspanel developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_SYSTEM_NAME win64)
endif()
set(CPACK_PACKAGE_FILE_NAME fontspanel-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL runtime development host)
include(CPack)
