#!/usr/bin/env bash
# CTest's runner for Windows programs that must meet access checks: runs "$@" under Wine as the
# unprivileged Unix account vimo-unprivileged (made here when missing), in that account's own
# prefix inside the build tree and on the build tree's X display. Wine run as root is refused
# nothing, so only this way does a test see "access denied".
# Needs root (to make the account and to switch to it); exits 77, CTest's skip, otherwise.
set -eo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${VIMO_BUILD_DIR:?set by the test}" && pwd)"
account=vimo-unprivileged

if [ "$(id -u)" != 0 ]; then
  echo "not root: cannot run the program as the account $account"
  exit 77
fi
if ! id -u "$account" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent \
          --shell /usr/sbin/nologin "$account"
fi

# the account runs the build tree's programs and keeps its prefix there
if ! runuser -u "$account" -- test -x "$build"; then
  echo "the account $account cannot reach $build: the checkout must lie where other accounts" \
       "may read (not under /root, for instance)"
  exit 1
fi

# the build tree's display (usable by every local account: Xvfb runs without an auth file)
# shellcheck source=wine-env.sh
source "$here/wine-env.sh" "$build"

# root's folder, so the account cannot change the fixtures the tests put beside its prefix
area="$build/unprivileged"
prefix="$area/wineprefix"
home="$area/winehome"      # the prefix's Documents link here
mkdir -p "$area"
chmod 755 "$area"

as_account() {
  runuser -u "$account" -- env -i PATH=/usr/bin:/bin HOME="$home" WINEPREFIX="$prefix" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 DISPLAY="${DISPLAY:-}" "$@"
}

(
  flock 9
  if [ ! -f "$prefix/.vimo-ready-1" ]; then
    rm -rf "$prefix" "$home"
    install -d -o "$account" -g "$account" "$prefix" "$home"
    DISPLAY= as_account wineboot -i >/dev/null 2>&1 9>&- || true
    # no window manager on Xvfb: unmanaged windows spare Wine's 2 s wait on each hidden window
    DISPLAY= as_account wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      >/dev/null 2>&1 9>&- || true
    as_account wineserver -w 9>&-
    # as on Windows, only an administrator writes in Program Files
    chown root:root "$prefix/drive_c/Program Files"
    chmod 755 "$prefix/drive_c/Program Files"
    touch "$prefix/.vimo-ready-1"
  fi
) 9>"$area/wine.lock"

status=0
as_account wine "$@" || status=$?
# the account's wineserver and its session services end with the run; left running they would
# hold the output pipes CTest waits on
as_account wineserver -k 2>/dev/null || true
exit $status
