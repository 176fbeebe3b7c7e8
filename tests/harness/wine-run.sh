#!/usr/bin/env bash
# CTest's emulator for Windows test programs: runs "$@" under Wine in the build tree's prefix.
set -eo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=wine-env.sh
source "$here/wine-env.sh" "${VIMO_BUILD_DIR:?set by the test}"
exec wine "$@"
