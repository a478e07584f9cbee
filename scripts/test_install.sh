#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a built tree into a temporary prefix and uses it as an outside
# project would: builds examples/minimal-container with find_package and with
# the README's pkg-config line and runs both, runs the installed host, checks
# that a wrong major version is refused, and builds the Debian packages.
# Usage: scripts/test_install.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
"$root/scripts/deps.sh" pkgconf dpkg-dev
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "test_install: $*" >&2; exit 1; }

echo "=== install into a temporary prefix ==="
cmake --install "$build" --prefix "$prefix" >/dev/null

# What lands in the prefix (the host's resources aside).
expected="bin/fontspanel-host
include/fontspanel/host_interface.h
include/fontspanel/version.h
lib/cmake/fontspanel/fontspanelConfig.cmake
lib/cmake/fontspanel/fontspanelConfigVersion.cmake
lib/cmake/fontspanel/fontspanelTargets-CONFIG.cmake
lib/cmake/fontspanel/fontspanelTargets.cmake
lib/libfontspanel-check.so
lib/libfontspanel.so
lib/libfontspanel.so.1
lib/libfontspanel.so.1.0.0
lib/pkgconfig/fontspanel.pc"
actual="$(cd "$prefix" && find . \( -type f -o -type l \) ! -path './share/fontspanel-host/*' |
  sed -e 's|^\./||' -e 's|Targets-[a-z]*\.cmake$|Targets-CONFIG.cmake|' | LC_ALL=C sort)"
[ "$actual" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
[ "$(readlink "$prefix/lib/libfontspanel.so")" = libfontspanel.so.1 ] || fail "libfontspanel.so does not point at the SONAME"
[ "$(readlink "$prefix/lib/libfontspanel.so.1")" = libfontspanel.so.1.0.0 ] || fail "libfontspanel.so.1 does not point at the library"
readelf -d "$prefix/lib/libfontspanel.so.1.0.0" | grep -q 'Library soname: \[libfontspanel.so.1\]' || fail "SONAME is not libfontspanel.so.1"
for name in initialize processMessage finalize; do
  objdump -T "$prefix/lib/libfontspanel.so.1.0.0" | grep -Eq "FONTSPANEL_1\.0 +$name\$" || fail "$name lacks the symbol version FONTSPANEL_1.0"
done

# A relative --prefix is taken from the current folder, in the pkg-config file too.
(cd "$work" && cmake --install "$build" --prefix relative --component development >/dev/null)
grep -qx "prefix=$work/relative" "$work/relative/lib/pkgconfig/fontspanel.pc" || fail "a relative prefix is not made absolute in fontspanel.pc"

echo "=== the example, with find_package ==="
cmake -S "$root/examples/minimal-container" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/example" >/dev/null
"$work/example/minimal-container"
# Built against 1.0, it asks for the SONAME and the versioned symbols, so any 1.x library serves it.
readelf -d "$work/example/minimal-container" | grep -q 'Shared library: \[libfontspanel.so.1\]' || fail "the example does not link the SONAME"
objdump -T "$work/example/minimal-container" | grep -Eq '\(FONTSPANEL_1\.0\) +processMessage$' || fail "the example binds unversioned symbols"

echo "=== the example, with the README's pkg-config line ==="
line="$(grep -m1 '^cc .*pkg-config' "$root/examples/minimal-container/README.md")"
mkdir -p "$work/pc" && cp "$root/examples/minimal-container/minimal_container.c" "$work/pc/"
(cd "$work/pc" && PKG_CONFIG_PATH="$prefix/lib/pkgconfig" eval "$line") || fail "the README's line fails: $line"
"$work/pc/minimal-container" >/dev/null || fail "the pkg-config build fails its checks"

echo "=== find_package refuses another major version ==="
mkdir -p "$work/wrong"
cat >"$work/wrong/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(wrong LANGUAGES NONE)
find_package(fontspanel 2.0 CONFIG REQUIRED)
CMAKE
if cmake -S "$work/wrong" -B "$work/wrong/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/wrong.log" 2>&1; then
  fail "find_package(fontspanel 2.0) was satisfied by 1.0"
fi
grep -q 'compatible with requested version "2.0"' "$work/wrong.log" || fail "unexpected message: $(cat "$work/wrong.log")"

echo "=== the installed host finds its library and resources ==="
(cd "$work" && "$prefix/bin/fontspanel-host" --state-dir "$work/state" >"$work/host.log") || fail "the installed host failed: $(tail -20 "$work/host.log")"
grep -q "^loaded $prefix/lib/libfontspanel.so.1;" "$work/host.log" || fail "the installed host did not load the installed library"
[ -f "$prefix/share/fontspanel-host/web/index.html" ] || fail "the live mode's page is not installed beside the host's resources"

echo "=== Debian packages ==="
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
runtime="$(ls "$work"/deb/libfontspanel1_*.deb)"
dev="$(ls "$work"/deb/libfontspanel-dev_*.deb)"
dpkg-deb -f "$runtime" Depends | grep -q 'libpugixml1v5' || fail "libfontspanel1 does not depend on the pugixml runtime"
# Listed once into a variable: grep -q stopping early would otherwise kill dpkg-deb with SIGPIPE under pipefail.
runtime_files="$(dpkg-deb -c "$runtime")"
dev_files="$(dpkg-deb -c "$dev")"
grep -q './usr/lib/libfontspanel.so.1 -> libfontspanel.so.1.0.0' <<<"$runtime_files" || fail "libfontspanel1 lacks the SONAME link"
grep -Eq 'include/|\.so -> |cmake/|pkgconfig' <<<"$runtime_files" && fail "libfontspanel1 holds development files"
for f in usr/include/fontspanel/host_interface.h usr/include/fontspanel/version.h \
  usr/lib/cmake/fontspanel/fontspanelConfig.cmake usr/lib/pkgconfig/fontspanel.pc 'usr/lib/libfontspanel.so -> '; do
  grep -q "\./$f" <<<"$dev_files" || fail "libfontspanel-dev lacks $f"
done
dpkg-deb -x "$dev" "$work/dev"
grep -qx 'prefix=/usr' "$work/dev/usr/lib/pkgconfig/fontspanel.pc" || fail "the packaged fontspanel.pc does not name /usr"
echo "install checks passed"
