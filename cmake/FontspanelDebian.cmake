# SPDX-License-Identifier: MIT
# Run by cpack before and after it builds the packages (CPACK_PRE_BUILD_SCRIPTS,
# CPACK_POST_BUILD_SCRIPTS); does nothing for generators other than DEB.
# Before: refuses a build whose library folder is not Debian's multiarch one.
# After: finishes the runtime package as Debian's library packages are made:
# an ldconfig trigger in place of CPack's maintainer scripts that call
# ldconfig, and a symbols file made by dpkg-gensymbols from the library and
# checked against cmake/fontspanel.symbols (any added or lost symbol fails);
# mends the -dbgsym packages (below).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

if(NOT CPACK_PACKAGE_FILES)
  if(NOT CPACK_FONTSPANEL_INSTALL_PREFIX STREQUAL "/usr" OR NOT CPACK_FONTSPANEL_LIBDIR MATCHES "^lib/.+-.+")
    message(FATAL_ERROR "The Debian packages need the multiarch library folder: configure the build with "
      "-DCMAKE_INSTALL_PREFIX=/usr (it was ${CPACK_FONTSPANEL_INSTALL_PREFIX}, library folder "
      "${CPACK_FONTSPANEL_LIBDIR})")
  endif()
  return()
endif()

function(fontspanel_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${out}")
  endif()
endfunction()

function(fontspanel_unpack deb root)
  file(REMOVE_RECURSE "${root}")
  fontspanel_run(dpkg-deb --raw-extract "${deb}" "${root}")
endfunction()

# With the compression CPack used for the package.
set(compression gzip)
if(CPACK_DEBIAN_COMPRESSION_TYPE)
  set(compression ${CPACK_DEBIAN_COMPRESSION_TYPE})
endif()

function(fontspanel_repack root deb)
  fontspanel_run(dpkg-deb --root-owner-group -Z${compression} --build "${root}" "${deb}")
  file(REMOVE_RECURSE "${root}")
endfunction()

# What CPack writes when a package puts a library in /usr/lib.
set(ldconfig_only_postinst [[#!/bin/sh set -e if [ "$1" = "configure" ]; then ldconfig fi]])
set(ldconfig_only_postrm [[#!/bin/sh set -e if [ "$1" = "remove" ]; then ldconfig fi]])

function(fontspanel_finish_runtime deb file_name)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/${file_name}.root")
  fontspanel_unpack("${deb}" "${root}")
  foreach(script IN ITEMS postinst postrm)
    if(EXISTS "${root}/DEBIAN/${script}")
      file(READ "${root}/DEBIAN/${script}" text)
      string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
      string(STRIP "${text}" text)
      if(NOT text STREQUAL "${ldconfig_only_${script}}")
        message(FATAL_ERROR "${file_name}: DEBIAN/${script} does more than call ldconfig; keep it and drop this step")
      endif()
      file(REMOVE "${root}/DEBIAN/${script}")
    endif()
  endforeach()
  file(WRITE "${root}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  fontspanel_run(dpkg-gensymbols -p${CPACK_FONTSPANEL_RUNTIME_PACKAGE} -v${CPACK_PACKAGE_VERSION} -P${root}
    -I${CPACK_FONTSPANEL_SYMBOLS} -O${root}/DEBIAN/symbols -c4)
  file(CHMOD "${root}/DEBIAN/triggers" "${root}/DEBIAN/symbols" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  fontspanel_repack("${root}" "${deb}")
endfunction()

# CMake 3.25 writes the -dbgsym packages' md5sums with the staging folder's
# absolute paths; they are rewritten, and the doc folder points at the
# package's own, as Debian's debug packages do.
function(fontspanel_finish_dbgsym deb file_name package)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/${file_name}.root")
  fontspanel_unpack("${deb}" "${root}")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    file(MD5 "${root}/${file}" sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${sums}")
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${package}" "${root}/usr/share/doc/${package}-dbgsym" SYMBOLIC)
  fontspanel_repack("${root}" "${deb}")
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name "${deb}" NAME)
  if(file_name MATCHES "^${CPACK_FONTSPANEL_RUNTIME_PACKAGE}_.*\\.deb$")
    fontspanel_finish_runtime("${deb}" "${file_name}")
  elseif(file_name MATCHES "^(.+)-dbgsym_.*\\.ddeb$")
    fontspanel_finish_dbgsym("${deb}" "${file_name}" "${CMAKE_MATCH_1}")
  endif()
endforeach()
