#!/usr/bin/env bash
# CTest's runner for Windows programs that must meet access checks: runs a program under Wine as
# the unprivileged Unix account vimo-unprivileged (made here when missing), on the build tree's X
# display. Wine run as root is refused nothing, so only this way does a test see "access denied".
#
# The account cannot be assumed to reach the checkout (a clone in root's home or in a 0700 folder),
# so everything it needs is staged for the run in an area of its own under the system temporary
# folder, which every account may enter, and the area is removed afterwards:
#   <area>/bin        the program, when it is a file
#   <area>/dist       the deliverables of VIMO_DIST_DIR, when that is set
#   <area>/wineprefix the account's own prefix, made for the run; its Program Files is root's
#   <area>/winehome   the account's home (the prefix's Documents link there)
# The area itself is root's, so the account cannot change the fixtures laid out beside its prefix.
#
# Usage: VIMO_BUILD_DIR=<build tree> [VIMO_DIST_DIR=<dist>] [VIMO_ACCOUNT_STAGE=<command>] \
#          wine-unprivileged.sh <program> [arguments...]
# VIMO_ACCOUNT_STAGE runs as root with the area's path as its argument once the prefix exists,
# to lay out what the program needs there. In the arguments, {area} stands for the area as a
# Windows path; the program finds it in the environment as VIMO_ACCOUNT_AREA (Windows path too).
# Needs root (to make the account and to switch to it); exits 77, CTest's skip, otherwise.
set -eo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${VIMO_BUILD_DIR:?set by the test}" && pwd)"
account=vimo-unprivileged
program="${1:?program}"
shift

if [ "$(id -u)" != 0 ]; then
  echo "not root: cannot run the program as the account $account"
  exit 77
fi
if ! id -u "$account" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent \
          --shell /usr/sbin/nologin "$account"
fi

# the build tree's display (usable by every local account: Xvfb runs without an auth file)
# shellcheck source=wine-env.sh
source "$here/wine-env.sh" "$build"

area="$(mktemp -d /tmp/vimo-account.XXXXXX)"
chmod 755 "$area"
prefix="$area/wineprefix"
home="$area/winehome"

as_account() {
  # TMPDIR in the area: Wine's server keeps its socket folder there, and it goes with the area;
  # a UTF-8 locale, without which Wine cannot name a file with Cyrillic letters on the disk
  runuser -u "$account" -- env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$area/tmp" LANG=C.UTF-8 \
    WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 \
    DISPLAY="${DISPLAY:-}" VIMO_ACCOUNT_AREA="$windows_area" "$@"
}

# the processes of the account's prefix (another build tree's may run beside them)
prefix_processes() {
  local p
  for p in $(pgrep -u "$account" 2>/dev/null); do
    { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && echo "$p"
  done
  return 0
}

remove_area() {
  as_account wineserver -k 2>/dev/null || true
  local left
  for _ in $(seq 50); do
    left="$(prefix_processes)"
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || kill -9 $left 2>/dev/null || true
  rm -rf "$area"
}
trap remove_area EXIT

windows_area="Z:${area//\//\\}"
install -d -o "$account" -g "$account" "$prefix" "$home" "$area/tmp" "$area/bin"
if [ -f "$program" ]; then
  install -m 755 "$program" "$area/bin/"
  program="$area/bin/$(basename "$program")"
fi
if [ -n "${VIMO_DIST_DIR:-}" ]; then
  install -d -m 755 "$area/dist"
  find "$VIMO_DIST_DIR" -maxdepth 1 -type f -exec install -m 644 {} "$area/dist/" \;
fi

DISPLAY= as_account wineboot -i >/dev/null 2>&1 || true
# no window manager on Xvfb: unmanaged windows spare Wine's 2 s wait on each hidden window
DISPLAY= as_account wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
  >/dev/null 2>&1 || true
vimo_install_wine_fonts "$prefix" as_account
as_account wineserver -w
# as on Windows, only an administrator writes in Program Files
chown root:root "$prefix/drive_c/Program Files"
chmod 755 "$prefix/drive_c/Program Files"

if [ -n "${VIMO_ACCOUNT_STAGE:-}" ]; then
  ACCOUNT="$account" $VIMO_ACCOUNT_STAGE "$area"
fi

args=()
for arg in "$@"; do
  args+=("${arg//\{area\}/$windows_area}")
done
status=0
as_account wine "$program" "${args[@]}" || status=$?
# the account's wineserver and its session services end with the run (remove_area); left running
# they would hold the output pipes CTest waits on
exit $status
