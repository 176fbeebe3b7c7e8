#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# Usage: scripts/install-prereqs.sh build|test|bench|e2e
set -euo pipefail
want=(cmake ninja-build g++ make pkg-config
      g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64)
case "${1:-build}" in
  # the build also makes the stand-ins and runs the demo under Wine
  # dpkg-dev: the sources of Windows' tar.exe, which the tests tree builds
  build) want+=(wine wine64 xvfb xauth python3 x11-utils libgtest-dev googletest dpkg-dev)
         command -v node >/dev/null || want+=(nodejs); command -v npm >/dev/null || want+=(npm) ;;
  # clang: the short fuzzing run of vimo-opt; acl: a host folder of the installer's tests whose
  # new folders come out unwritable; locales: Wine's Russian and Western code pages; nginx: the
  # gateway in front of the stand-in service, as a deployment has it
  test)  want+=(wine wine64 xvfb xauth python3 x11-utils imagemagick libgtest-dev googletest curl
               clang libclang-rt-14-dev acl dpkg-dev locales nginx) ;;
  # vde2: the emulated link of the upload bench (vde_switch and wirefilter between two
  # network namespaces); iproute2 makes the namespaces and tap devices
  bench) want+=(libtinyobjloader-dev gltfpack time curl python3 vde2 iproute2 util-linux) ;;
  # NodeSource's nodejs carries its own npm and conflicts with Debian's npm package
  e2e)   want+=(chromium); command -v node >/dev/null || want+=(nodejs); command -v npm >/dev/null || want+=(npm) ;;
esac

# The tests build Windows' tar.exe from Debian's source packages: a deb-src entry for every deb
# entry of the system's deb822 sources.
source_entries() {
  local list=/etc/apt/sources.list.d/vimo-deb-src.sources
  [ -f "$list" ] && return 1
  local system
  for system in /etc/apt/sources.list.d/debian.sources; do
    [ -f "$system" ] && sed 's/^Types:.*/Types: deb-src/' "$system"
  done > "$list.part"
  [ -s "$list.part" ] || { rm -f "$list.part"; echo "no deb822 sources to mirror"; exit 1; }
  mv "$list.part" "$list"
}

# Wine takes its code pages from the locale: ru_RU.UTF-8 gives ANSI 1251 and OEM 866,
# en_US.UTF-8 gives 1252 and 437.
test_locales() {
  local wanted=(ru_RU.UTF-8 en_US.UTF-8) name added=0
  for name in "${wanted[@]}"; do
    locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" && continue
    grep -qx "$name UTF-8" /etc/locale.gen || echo "$name UTF-8" >> /etc/locale.gen
    added=1
  done
  [ "$added" = 0 ] || locale-gen >/dev/null
}

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
update=0
case "${1:-build}" in build|test) if source_entries; then update=1; fi ;; esac
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  update=0
fi
[ "$update" = 0 ] || apt-get update -qq
if [ "${1:-build}" = test ]; then test_locales; fi
