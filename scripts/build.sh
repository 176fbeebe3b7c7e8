#!/usr/bin/env bash
# Builds every deliverable into dist/: vimo.plg, vimo-opt.exe, vimo-setup.exe (mingw-w64 cross
# build) and the native Linux vimo-opt. Installs missing Debian packages first.
# Then runs the end-to-end demo when it exists, unless VIMO_NO_DEMO=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-prereqs.sh build
# the tests tree also holds the stand-ins the demo runs on
tests_flag="-DVIMO_BUILD_TESTS=${VIMO_BUILD_TESTS:-ON}"
jobs="$(nproc)"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "$tests_flag" >/dev/null
cmake --build build/win -j "$jobs"
cmake -S . -B build/native -G Ninja "$tests_flag" >/dev/null
cmake --build build/native -j "$jobs"
echo "deliverables in $root/dist:"
ls -l dist
if [ "${VIMO_NO_DEMO:-0}" != 1 ] && [ -x scripts/demo.sh ]; then
  scripts/demo.sh
fi
