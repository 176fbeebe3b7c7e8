#!/usr/bin/env bash
# Starts vimo-setup.exe from the build's dist folder on the build's Xvfb display and saves a
# PNG of the screen as <build>/installer-window.png, for a look at texts and layout.
# Usage: tests/installer/take-screenshot.sh <windows build folder> [dist folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?windows build folder}" && pwd)"
dist="${2:-$build/dist}"
# shellcheck source=../harness/wine-env.sh
source "$here/../harness/wine-env.sh" "$build"
# no window manager runs on the display: Wine then draws the title bar and frame itself
key='HKCU\Software\Wine\AppDefaults\vimo-setup.exe'
wine reg add "$key\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
wine "$dist/vimo-setup.exe" &
setup=$!
sleep "${VIMO_SCREENSHOT_WAIT:-4}"
import -display "$DISPLAY" -window root "$build/installer-window.png"
kill "$setup" 2>/dev/null || true
wait "$setup" 2>/dev/null || true
wine reg delete "$key" /f >/dev/null 2>&1 || true
echo "$build/installer-window.png"
