#!/usr/bin/env bash
# Builds and runs the asynchronous WinHTTP probe (bench/winhttp/async_close_probe.cpp) under the
# Windows build tree's Wine prefix: what a close does to a step under way, scenario by scenario.
#   bench/run-winhttp-probe.sh [windows build folder, default build/win] [scenario]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/win}" && pwd)"
out="$root/bench/out/winhttp"
mkdir -p "$out"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
  "$root/bench/winhttp/async_close_probe.cpp" -static -lwinhttp -lws2_32 -o "$out/async_close_probe.exe"
# shellcheck source=../tests/harness/wine-env.sh
source "$root/tests/harness/wine-env.sh" "$build"
wine "$out/async_close_probe.exe" ${2:+"$2"}
