#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a built tree into a temporary prefix and uses it as an outside
# project would: builds examples/minimal-container with find_package and with
# the README's pkg-config line and runs both, runs it under the checker in the
# three ways docs/checker.md shows (clean, with FONTSPANEL_CHECK_ABORT=1), runs
# the installed host, checks that a wrong major version is refused, builds the
# Debian packages and runs lintian on them (the -dbgsym packages too).
# Usage: scripts/test_install.sh BUILD_DIR   (configured with -DCMAKE_INSTALL_PREFIX=/usr,
# as the packages are; scripts/test.sh does so)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
"$root/scripts/deps.sh" pkgconf dpkg-dev lintian file
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "test_install: $*" >&2; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ "$(cache CMAKE_INSTALL_PREFIX)" = /usr ] ||
  fail "configure $build with -DCMAKE_INSTALL_PREFIX=/usr: the packages are made from it"
libdir="$(cache CMAKE_INSTALL_LIBDIR)"
[ "$libdir" = "lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ] || fail "the library folder is $libdir, not the multiarch one"
checker="$libdir/fontspanel/libfontspanel-check.so"

echo "=== install into a temporary prefix ==="
cmake --install "$build" --prefix "$prefix" >/dev/null

# What lands in the prefix (the host's resources aside).
expected="bin/fontspanel-host
include/fontspanel/host_interface.h
include/fontspanel/version.h
$libdir/cmake/fontspanel/fontspanelCheckTargets-CONFIG.cmake
$libdir/cmake/fontspanel/fontspanelCheckTargets.cmake
$libdir/cmake/fontspanel/fontspanelConfig.cmake
$libdir/cmake/fontspanel/fontspanelConfigVersion.cmake
$libdir/cmake/fontspanel/fontspanelTargets-CONFIG.cmake
$libdir/cmake/fontspanel/fontspanelTargets.cmake
$checker
$libdir/libfontspanel.so
$libdir/libfontspanel.so.1
$libdir/libfontspanel.so.1.0.0
$libdir/pkgconfig/fontspanel.pc
share/doc/fontspanel-host/README.md
share/doc/libfontspanel-dev/changelog.gz
share/doc/libfontspanel-dev/copyright
share/doc/libfontspanel1/changelog.gz
share/doc/libfontspanel1/copyright"
actual="$(cd "$prefix" && find . \( -type f -o -type l \) ! -path './share/fontspanel-host/*' |
  sed -e 's|^\./||' -e 's|Targets-[a-z]*\.cmake$|Targets-CONFIG.cmake|' | LC_ALL=C sort)"
[ "$actual" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
[ "$(readlink "$prefix/$libdir/libfontspanel.so")" = libfontspanel.so.1 ] || fail "libfontspanel.so does not point at the SONAME"
[ "$(readlink "$prefix/$libdir/libfontspanel.so.1")" = libfontspanel.so.1.0.0 ] || fail "libfontspanel.so.1 does not point at the library"
readelf -d "$prefix/$libdir/libfontspanel.so.1.0.0" | grep -q 'Library soname: \[libfontspanel.so.1\]' || fail "SONAME is not libfontspanel.so.1"
for name in initialize processMessage finalize; do
  objdump -T "$prefix/$libdir/libfontspanel.so.1.0.0" | grep -Eq "FONTSPANEL_1\.0 +$name\$" || fail "$name lacks the symbol version FONTSPANEL_1.0"
done
[ "$(zcat "$prefix/share/doc/libfontspanel1/changelog.gz" | sed -n 1p)" = 'fontspanel (1.0.0) unstable; urgency=medium' ] ||
  fail "the Debian changelog does not start with this version"

# A relative --prefix is taken from the current folder, in the pkg-config file too.
(cd "$work" && cmake --install "$build" --prefix relative --component development >/dev/null)
grep -qx "prefix=$work/relative" "$work/relative/$libdir/pkgconfig/fontspanel.pc" || fail "a relative prefix is not made absolute in fontspanel.pc"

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
(cd "$work/pc" && PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" eval "$line") || fail "the README's line fails: $line"
"$work/pc/minimal-container" >/dev/null || fail "the pkg-config build fails its checks"

# The example runs clean under the checker, which aborts at a breach: it ran
# when it wrote its JSON summary with the calls it forwarded, and no breach.
export FONTSPANEL_CHECK_ABORT=1
checked() {
  local json="$1" what="$2"
  [ -s "$json" ] || fail "$what: the checker wrote no summary"
  grep -Eq '"processMessage": [1-9]' "$json" || fail "$what: the checker saw no message: $(cat "$json")"
  grep -q '"breaches": \[\]' "$json" || fail "$what: the checker found breaches: $(cat "$json")"
}

echo "=== the checker, preloaded ==="
FONTSPANEL_CHECK_JSON="$work/preload.json" LD_PRELOAD="$prefix/$checker" "$work/example/minimal-container" >/dev/null 2>"$work/preload.log" ||
  fail "the example fails under the preloaded checker: $(cat "$work/preload.log")"
checked "$work/preload.json" "LD_PRELOAD"

echo "=== the checker, with FONTSPANEL_CHECK_TARGET ==="
mkdir -p "$work/elsewhere" && cp "$prefix/$libdir/libfontspanel.so.1.0.0" "$work/elsewhere/panel.so"
FONTSPANEL_CHECK_TARGET="$work/elsewhere/panel.so" FONTSPANEL_CHECK_JSON="$work/target.json" \
  LD_PRELOAD="$prefix/$checker" "$work/example/minimal-container" >/dev/null 2>"$work/target.log" ||
  fail "the example fails with FONTSPANEL_CHECK_TARGET: $(cat "$work/target.log")"
checked "$work/target.json" "FONTSPANEL_CHECK_TARGET"
# The variable is what the checker loads: a missing file is named, not replaced by the default.
FONTSPANEL_CHECK_ABORT=0 FONTSPANEL_CHECK_TARGET="$work/missing.so" LD_PRELOAD="$prefix/$checker" "$work/example/minimal-container" \
  >/dev/null 2>"$work/missing.log" || true
grep -q "cannot load the panel library.*missing.so" "$work/missing.log" || fail "FONTSPANEL_CHECK_TARGET is not read: $(cat "$work/missing.log")"

echo "=== the checker, linked as fontspanel::check in a debug build ==="
mkdir -p "$work/linked" && cp "$root/examples/minimal-container/minimal_container.c" "$work/linked/"
cat >"$work/linked/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(linked LANGUAGES C)
find_package(fontspanel 1.0 CONFIG REQUIRED COMPONENTS check)
add_executable(minimal-container minimal_container.c)
target_link_libraries(minimal-container PRIVATE $<IF:$<CONFIG:Debug>,fontspanel::check,fontspanel::fontspanel>)
CMAKE
cmake -S "$work/linked" -B "$work/linked/build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/linked/build" >/dev/null
readelf -d "$work/linked/build/minimal-container" | grep -q 'Shared library: \[libfontspanel-check.so\]' ||
  fail "the debug build does not link the checker"
FONTSPANEL_CHECK_JSON="$work/linked.json" "$work/linked/build/minimal-container" >/dev/null 2>"$work/linked.log" ||
  fail "the example linked against the checker fails: $(cat "$work/linked.log")"
checked "$work/linked.json" "fontspanel::check"

echo "=== find_package refuses another major version and an unknown component ==="
mkdir -p "$work/wrong"
cat >"$work/wrong/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(wrong LANGUAGES C)
find_package(fontspanel ${WANTED} CONFIG REQUIRED ${COMPONENTS})
CMAKE
if cmake -S "$work/wrong" -B "$work/wrong/build" -DWANTED=2.0 -DCMAKE_PREFIX_PATH="$prefix" >"$work/wrong.log" 2>&1; then
  fail "find_package(fontspanel 2.0) was satisfied by 1.0"
fi
grep -q 'compatible with requested version "2.0"' "$work/wrong.log" || fail "unexpected message: $(cat "$work/wrong.log")"
rm -rf "$work/wrong/build"
if cmake -S "$work/wrong" -B "$work/wrong/build" -DWANTED=1.0 -DCOMPONENTS="COMPONENTS nothing" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/wrong.log" 2>&1; then
  fail "find_package(fontspanel COMPONENTS nothing) was satisfied"
fi

echo "=== the installed host finds its library, resources and documentation ==="
(cd "$work" && "$prefix/bin/fontspanel-host" --state-dir "$work/state" >"$work/host.log") || fail "the installed host failed: $(tail -20 "$work/host.log")"
grep -q "^loaded $prefix/$libdir/libfontspanel.so.1;" "$work/host.log" || fail "the installed host did not load the installed library"
[ -f "$prefix/share/fontspanel-host/web/index.html" ] || fail "the live mode's page is not installed beside the host's resources"
help="$("$prefix/bin/fontspanel-host" --help)"
grep -qx "Documentation: $prefix/share/doc/fontspanel-host/README.md" <<<"$help" || fail "--help does not name the installed documentation"
[ "$("$prefix/bin/fontspanel-host" --version | sed -n 1p)" = 'fontspanel-host (fontspanel) 1.0.0' ] || fail "--version does not name the version"

echo "=== Debian packages ==="
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>"$work/cpack.log") || fail "cpack failed: $(cat "$work/cpack.log")"
runtime="$(ls "$work"/deb/libfontspanel1_*.deb)"
dev="$(ls "$work"/deb/libfontspanel-dev_*.deb)"
# pugixml is linked in: the runtime package needs no pugixml package.
dpkg-deb -f "$runtime" Depends | grep -q 'pugixml' && fail "libfontspanel1 depends on a pugixml package"
dpkg-deb -f "$runtime" Maintainer | grep -Eq '<[^@>]+@[^>]+>$' || fail "the Maintainer field has no address"
# Listed once into a variable: grep -q stopping early would otherwise kill dpkg-deb with SIGPIPE under pipefail.
runtime_files="$(dpkg-deb -c "$runtime")"
dev_files="$(dpkg-deb -c "$dev")"
grep -q "\./usr/$libdir/libfontspanel.so.1 -> libfontspanel.so.1.0.0" <<<"$runtime_files" || fail "libfontspanel1 lacks the SONAME link"
grep -Eq 'include/|\.so -> |cmake/|pkgconfig|check' <<<"$runtime_files" && fail "libfontspanel1 holds development files"
for f in usr/include/fontspanel/host_interface.h usr/include/fontspanel/version.h \
  "usr/$libdir/cmake/fontspanel/fontspanelConfig.cmake" "usr/$libdir/cmake/fontspanel/fontspanelCheckTargets.cmake" \
  "usr/$libdir/pkgconfig/fontspanel.pc" "usr/$libdir/libfontspanel.so -> " "usr/$checker"; do
  grep -q "\./$f" <<<"$dev_files" || fail "libfontspanel-dev lacks $f"
done
# The ldconfig trigger replaces maintainer scripts; the symbols file lists the versioned exports.
dpkg-deb -e "$runtime" "$work/control"
[ "$(cat "$work/control/triggers")" = "activate-noawait ldconfig" ] || fail "libfontspanel1 lacks the ldconfig trigger"
[ ! -e "$work/control/postinst" ] && [ ! -e "$work/control/postrm" ] || fail "libfontspanel1 has maintainer scripts"
grep -qx ' processMessage@FONTSPANEL_1.0 1.0.0' "$work/control/symbols" || fail "the symbols file lacks processMessage"
# Stripped binaries; their debug symbols in the -dbgsym packages, by build id.
dpkg-deb -x "$runtime" "$work/debroot"
dpkg-deb -x "$dev" "$work/debroot"
dbgsym_files="$(for d in "$work"/deb/*-dbgsym_*.ddeb; do dpkg-deb -c "$d"; done)"
for so in "$libdir/libfontspanel.so.1.0.0" "$checker"; do
  file -L "$work/debroot/usr/$so" | grep -q ', stripped' || fail "$so is not stripped in the package"
  id="$(readelf -n "$work/debroot/usr/$so" | sed -n 's/.*Build ID: //p')"
  grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$dbgsym_files" ||
    fail "no -dbgsym package holds the debug symbols of $so"
done
grep -qx 'prefix=/usr' "$work/debroot/usr/$libdir/pkgconfig/fontspanel.pc" || fail "the packaged fontspanel.pc does not name /usr"
# Code linked in from another project travels with its notice.
if ! readelf -d "$work/debroot/usr/$libdir/libfontspanel.so.1.0.0" | grep -q 'NEEDED.*libpugixml'; then
  grep -q 'pugixml .* linked in' "$work/debroot/usr/share/doc/libfontspanel1/copyright" ||
    fail "the copyright file does not name pugixml, which the library has linked in"
fi
# The packaged checker finds the packaged library beside it by default.
FONTSPANEL_CHECK_JSON="$work/packaged.json" LD_PRELOAD="$work/debroot/usr/$checker" "$work/example/minimal-container" \
  >/dev/null 2>"$work/packaged.log" || fail "the example fails under the packaged checker: $(cat "$work/packaged.log")"
checked "$work/packaged.json" "the packaged checker"

# cpack refuses to package a build of another prefix, or a library whose
# exports differ from cmake/fontspanel.symbols.
refused() {
  local why="$1" expected="$2"; shift 2
  if (cd "$build" && cpack -G DEB -B "$work/refused" -D CPACK_COMPONENTS_ALL=runtime \
    -D CPACK_DEBIAN_DEBUGINFO_PACKAGE=OFF "$@" >"$work/refused.log" 2>&1); then
    fail "cpack made a package $why"
  fi
  # CMake wraps the message's lines.
  tr -s ' \n' ' ' <"$work/refused.log" | grep -q "$expected" || fail "cpack refused $why without saying why: $(cat "$work/refused.log")"
}
refused "for a build configured for /usr/local" "configure the build with -DCMAKE_INSTALL_PREFIX=/usr" -D CPACK_FONTSPANEL_INSTALL_PREFIX=/usr/local
grep -v ' processMessage@' "$root/cmake/fontspanel.symbols" >"$work/short.symbols"
refused "whose library has a symbol the symbols file lacks" "some new symbols appeared" \
  -D CPACK_FONTSPANEL_SYMBOLS="$work/short.symbols"

echo "=== lintian ==="
status=0
report="$(lintian --pedantic --fail-on error,warning "$runtime" "$dev" "$work"/deb/*-dbgsym_*.ddeb 2>&1)" || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
echo "install checks passed"
