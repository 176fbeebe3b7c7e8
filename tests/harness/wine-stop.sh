#!/usr/bin/env bash
# Ends the build tree's wineserver and its Xvfb (started by wine-env.sh).
build="$(cd "${1:?build folder}" && pwd)"
WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
if [ -f "$build/xvfb.display" ]; then
  read -r _ pid < "$build/xvfb.display"
  kill "$pid" 2>/dev/null || true
  rm -f "$build/xvfb.display"
fi
