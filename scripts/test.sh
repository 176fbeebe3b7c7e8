#!/usr/bin/env bash
# Builds everything with its tests and runs every test with CTest: the native tree (optimizer,
# sanitizers) and the Windows tree under Wine and Xvfb. Exits non-zero on any failure.
# Extra arguments go to ctest, e.g. scripts/test.sh -L unit
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-prereqs.sh test || exit 1
scripts/install-prereqs.sh e2e || exit 1
VIMO_BUILD_TESTS=ON VIMO_NO_DEMO=1 scripts/build.sh || exit 1
status=0
ctest --test-dir build/native --output-on-failure -j "$(nproc)" "$@" || status=1
ctest --test-dir build/win --output-on-failure -j 6 "$@" || status=1
tests/harness/wine-stop.sh build/win
tests/harness/wine-stop.sh build/native  # the native tree runs vimo-opt.exe under Wine too
exit $status
