#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# Usage: scripts/install-prereqs.sh build|test|bench|e2e
set -euo pipefail
want=(cmake ninja-build g++ make pkg-config
      g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64)
case "${1:-build}" in
  # the build also makes the stand-ins and runs the demo under Wine
  build) want+=(wine wine64 xvfb xauth python3 x11-utils libgtest-dev googletest)
         command -v node >/dev/null || want+=(nodejs); command -v npm >/dev/null || want+=(npm) ;;
  # clang: the short fuzzing run of vimo-opt; acl: a host folder of the installer's tests whose
  # new folders come out unwritable
  test)  want+=(wine wine64 xvfb xauth python3 x11-utils imagemagick libgtest-dev googletest curl
               clang libclang-rt-14-dev acl) ;;
  bench) want+=(libtinyobjloader-dev gltfpack time curl python3) ;;
  # NodeSource's nodejs carries its own npm and conflicts with Debian's npm package
  e2e)   want+=(chromium); command -v node >/dev/null || want+=(nodejs); command -v npm >/dev/null || want+=(npm) ;;
esac
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
