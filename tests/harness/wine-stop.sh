#!/usr/bin/env bash
# Ends the build tree's wineservers and its Xvfb (started by wine-env.sh).
build="$(cd "${1:?build folder}" && pwd)"
for prefix in "$build/wineprefix" "$build/wineprefix-standin-tar"; do
  [ -d "$prefix" ] && WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
done
if [ -f "$build/xvfb.display" ]; then
  read -r _ pid < "$build/xvfb.display"
  kill "$pid" 2>/dev/null || true
  rm -f "$build/xvfb.display"
fi
