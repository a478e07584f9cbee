# SPDX-License-Identifier: MIT
# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread needs). pugixml and GoogleTest are then built from
# their Debian source packages: see scripts/test_windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(FONTSPANEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FONTSPANEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FONTSPANEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FONTSPANEL_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FONTSPANEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Runs the built tests (gtest_discover_tests, ctest) through Wine.
find_program(FONTSPANEL_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(FONTSPANEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FONTSPANEL_WINE})
endif()
