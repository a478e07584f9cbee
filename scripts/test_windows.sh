#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows builds, tested under Wine: the 32-bit DLL (the platform's own
# target) and the 64-bit one, each cross-compiled with mingw-w64 together with
# the library's unit suite, which then runs as one Wine process per
# architecture. Also checks what the DLL exports and needs, and that the
# 32-bit build's ZIP package serves the example container.
#
#   scripts/test_windows.sh            # both architectures
#   scripts/test_windows.sh win32      # one of them (win32, win64)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="${FONTSPANEL_BUILD_DIR:-$root/build}-win"
jobs="$(nproc)"
arches=("$@")
((${#arches[@]})) || arches=(win32 win64)

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
# wine32 is an i386 package: the architecture must be known before apt reads its lists.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi
"$root/scripts/deps.sh" g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 \
  binutils-mingw-w64-x86-64 wine wine32:i386 wine64 googletest dpkg-dev zip unzip

# Debian's pugixml source, once for both architectures.
if ! compgen -G "$base/_deps/pugixml-*/src/pugixml.cpp" >/dev/null; then
  "$root/scripts/windows_sources.sh" "$base/_deps"
fi
pugixml_dir="$(dirname "$(compgen -G "$base/_deps/pugixml-*/src/pugixml.cpp" | head -1)")/.."

# One Wine prefix of our own for every run.
export WINEPREFIX="$base/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
wine64_cmd=wine
[ -x /usr/lib/wine/wine64 ] && wine64_cmd=/usr/lib/wine/wine64

# The DLL exports exactly the three entry points and needs only Windows' own DLLs.
check_dll() {
  local objdump="$1" dll="$2"
  local exports imports
  exports="$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1; next} t && /^\t\[/{print $NF} t && /^$/{t=0}' | sort | tr '\n' ' ')"
  if [ "$exports" != "finalize initialize processMessage " ]; then
    echo "$dll exports: $exports" >&2; return 1
  fi
  imports="$("$objdump" -p "$dll" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ')"
  for name in $imports; do
    case "$name" in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|ntdll.dll|ws2_32.dll) ;;
      *) echo "$dll needs $name, which Windows does not have" >&2; return 1 ;;
    esac
  done
  echo "$(basename "$dll"): exports $exports; needs $imports"
}

for arch in "${arches[@]}"; do
  case "$arch" in
    win32) triple=i686-w64-mingw32; toolchain=mingw-w64-i686; runner=wine ;;
    win64) triple=x86_64-w64-mingw32; toolchain=mingw-w64-x86_64; runner="$wine64_cmd" ;;
    *) echo "unknown architecture $arch" >&2; exit 2 ;;
  esac
  dir="$base/$arch"
  echo "=== $arch build ==="
  # Release without debug information: the stage must stay cheap on a small machine.
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DFONTSPANEL_PUGIXML_SOURCE_DIR="$pugixml_dir" -DFONTSPANEL_HOST=OFF >/dev/null
  cmake --build "$dir" -j"$jobs" --target fontspanel fontspanel_tests
  check_dll "$triple-objdump" "$dir/fontspanel.dll"
  echo "=== $arch tests (under Wine) ==="
  # A hang while a process exits is out of reach of the tests' own watchdogs
  # (the loader has ended their threads by then): bound the whole run.
  (cd "$dir" && timeout 900 "$runner" ./fontspanel_tests.exe --gtest_brief=1)
  if [ "$arch" = win32 ]; then
    echo "=== $arch package and the example container against it ==="
    (cd "$dir" && cpack -G ZIP >/dev/null)
    zip="$dir/fontspanel-$(sed -n 's/^project(fontspanel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")-win32.zip"
    unzip -l "$zip" | awk 'NR>3 && $4 != "" {print "  " $4}' | grep -E "bin/|include/|lib/" || true
    prefix="$dir/package"
    rm -rf "$prefix" && mkdir -p "$prefix" && unzip -q "$zip" -d "$prefix"
    cmake -S "$root/examples/minimal-container" -B "$dir/minimal-container" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      -Dfontspanel_DIR="$prefix/lib/cmake/fontspanel" >/dev/null
    cmake --build "$dir/minimal-container" -j"$jobs" >/dev/null
    # Windows finds the DLL through PATH; the package's bin/ is all it gets.
    WINEPATH="$(winepath -w "$prefix/bin")" timeout 120 "$runner" "$dir/minimal-container/minimal-container.exe"
  fi
done
echo "windows builds passed"
