# SPDX-License-Identifier: MIT
# The Windows build (mingw-w64, see cmake/toolchains/): pugixml and GoogleTest
# are compiled for the target from Debian's source packages, and every
# program and the DLL carry their C++ runtime, so that they need nothing
# beside Windows' own DLLs.

# pugixml: `apt-get source pugixml` (scripts/windows_sources.sh) unpacked into
# the build folder unless a source folder is given.
set(FONTSPANEL_PUGIXML_SOURCE_DIR "" CACHE PATH "pugixml source folder (default: Debian's source package, fetched)")
if(NOT FONTSPANEL_PUGIXML_SOURCE_DIR)
  file(GLOB fontspanel_pugixml_found LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/_deps/pugixml-*/src)
  if(NOT fontspanel_pugixml_found)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows_sources.sh ${CMAKE_BINARY_DIR}/_deps
      RESULT_VARIABLE fontspanel_sources_result)
    if(NOT fontspanel_sources_result EQUAL 0)
      message(FATAL_ERROR "could not fetch pugixml's source package (scripts/windows_sources.sh)")
    endif()
    file(GLOB fontspanel_pugixml_found LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/_deps/pugixml-*/src)
  endif()
  list(GET fontspanel_pugixml_found 0 fontspanel_pugixml_src)
  get_filename_component(FONTSPANEL_PUGIXML_SOURCE_DIR ${fontspanel_pugixml_src} DIRECTORY)
endif()
add_library(fontspanel_pugixml STATIC ${FONTSPANEL_PUGIXML_SOURCE_DIR}/src/pugixml.cpp)
target_include_directories(fontspanel_pugixml SYSTEM PUBLIC ${FONTSPANEL_PUGIXML_SOURCE_DIR}/src)
add_library(pugixml::pugixml ALIAS fontspanel_pugixml)

# Static C++ runtime and winpthread in every linked binary.
add_link_options(-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive,-Bdynamic)

# GoogleTest from Debian's googletest source package.
macro(fontspanel_windows_gtest)
  if(NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  endif()
endmacro()

# The library's own sources stay free of warnings with mingw-w64 too.
cmake_language(DEFER CALL target_compile_options fontspanel_objects PRIVATE -Werror)
