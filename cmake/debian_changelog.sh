#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the Debian changelog of the released versions in CHANGELOG.md (the
# "## [X.Y.Z] - DATE" sections, newest first), compressed as Debian wants it.
# Usage: debian_changelog.sh SOURCE_NAME MAINTAINER CHANGELOG.md OUT.gz
set -eu
name="$1" maintainer="$2" changelog="$3" out="$4"
awk -v name="$name" -v maintainer="$maintainer" '
function wrap(text, first, rest,    n, words, i, line, start) {
  n = split(text, words, " ")
  line = first
  start = first
  for (i = 1; i <= n; i++) {
    if (line != start && length(line) + 1 + length(words[i]) > 78) {
      print line
      line = rest
      start = rest
    }
    line = line (line == start ? "" : " ") words[i]
  }
  if (line != start) print line
}
function flushItem() {
  if (item != "") wrap(item, "    - ", "      ")
  item = ""
}
function finish() {
  flushItem()
  if (version == "") return
  command = "LC_ALL=C date -u -R -d " date
  command | getline stamp
  close(command)
  printf "\n -- %s  %s\n", maintainer, stamp
  version = ""
}
/^## / {
  finish()
  if (match($0, /^## \[[0-9][^]]*\] - [0-9-]+/)) {
    version = substr($0, 5, index($0, "]") - 5)
    date = substr($0, index($0, "] - ") + 4)
    sub(/ .*/, "", date)
    if (entries++) print ""
    printf "%s (%s) unstable; urgency=medium\n\n", name, version
  }
  next
}
version == "" { next }
/^### / { flushItem(); print "  * " substr($0, 5) ":"; next }
/^- / { flushItem(); item = substr($0, 3); next }
/^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
/^$/ { flushItem(); next }
END { finish() }
' "$changelog" | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
