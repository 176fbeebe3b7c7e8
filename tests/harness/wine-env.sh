#!/usr/bin/env bash
# Source with the build folder as argument: sets up the private Wine prefix of that build tree
# (created once, under a lock, so parallel tests never race on wineboot), an X display for tests
# that show windows, and a persistent wineserver so that each program starts in about half a second.
# VIMO_SYSTEM_TAR=standin picks a second prefix, a Windows whose tar.exe is the stand-in (for the
# faults the real one cannot show); every other test shares the prefix with the real tar.exe.
vimo_build="$(cd "${1:?build folder}" && pwd)"
# shellcheck source=wine-fonts.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-fonts.sh"
if [ "${VIMO_SYSTEM_TAR:-}" = standin ]; then
  export WINEPREFIX="$vimo_build/wineprefix-standin-tar"
else
  export WINEPREFIX="$vimo_build/wineprefix"
fi
export HOME="$vimo_build/winehome"          # the prefix's Documents link to $HOME
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="   # never ask to install Mono or Gecko
export WINEARCH=win64
mkdir -p "$HOME"

vimo_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 9>&- &
    local pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo ":$n $pid" > "$vimo_build/xvfb.display"
      return 0
    fi
  done
  return 1
}

(
  flock 9
  if [ -z "${VIMO_KEEP_DISPLAY:-}" ]; then
    alive=0
    if [ -f "$vimo_build/xvfb.display" ]; then
      read -r _disp _pid < "$vimo_build/xvfb.display"
      kill -0 "$_pid" 2>/dev/null && alive=1
    fi
    [ "$alive" = 1 ] || vimo_start_xvfb
  fi
  if [ ! -f "$WINEPREFIX/.vimo-ready-3" ]; then
    rm -rf "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1 9>&- || true
    # Xvfb runs no window manager: unmanaged windows spare the 2 s wait that Wine spends on every
    # hidden or destroyed managed window waiting for one
    DISPLAY= wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 9>&- || true
    vimo_install_wine_fonts "$WINEPREFIX"
    wineserver -w 9>&-
    touch "$WINEPREFIX/.vimo-ready-3"
  fi
) 9>"$vimo_build/wine.lock"

if [ -z "${VIMO_KEEP_DISPLAY:-}" ] && [ -f "$vimo_build/xvfb.display" ]; then
  read -r DISPLAY _ < "$vimo_build/xvfb.display"
  export DISPLAY
fi
wineserver -p30 >/dev/null 2>&1 || true
# Wine's session services start with the first program and keep its output handles until the
# server ends; started here they hold /dev/null, not the pipes CTest waits on (30 s a test).
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
