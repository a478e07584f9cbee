#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks Debian's pugixml source package into DIR for the Windows build. When
# apt knows no source packages yet, a deb-src entry is added for the Debian
# mirror already configured (deb822 .sources files, or sources.list).
set -euo pipefail
dir="$1"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
if ! apt-cache showsrc pugixml >/dev/null 2>&1 || [ -z "$(apt-cache showsrc pugixml 2>/dev/null)" ]; then
  read -r uri suite keyring < <(
    { awk '/^URIs:/{u=$2} /^Suites:/{s=$2} /^Signed-By:/{k=$2}
           /^[[:space:]]*$/{if(u!=""&&s!=""&&u!~/security/){print u, s, k; exit} u="";s="";k=""}
           END{if(u!=""&&s!=""&&u!~/security/)print u, s, k}' /etc/apt/sources.list.d/*.sources 2>/dev/null
      awk '$1=="deb" && $0!~/security/ {for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i, $(i+1); exit}}' \
          /etc/apt/sources.list 2>/dev/null; } | head -1)
  [ -n "${uri:-}" ] || { echo "no Debian mirror configured for apt" >&2; exit 1; }
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    if [ -n "${keyring:-}" ]; then echo "Signed-By: $keyring"; fi
  } | $sudo_cmd tee /etc/apt/sources.list.d/fontspanel-deb-src.sources >/dev/null
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
fi
mkdir -p "$dir"
cd "$dir"
apt-get source -qq pugixml 2>/dev/null
