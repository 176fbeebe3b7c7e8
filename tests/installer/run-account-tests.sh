#!/usr/bin/env bash
# The installer run by an unprivileged account against host folders owned by root, laid out in
# the account's staging area (tests/harness/wine-unprivileged.sh) before the test program runs
# as that account.
# Usage: run-account-tests.sh <test program> <dist folder>; VIMO_BUILD_DIR names the build tree.
# Called with "--stage <area>" by the harness, as root, to lay the host folders out.
set -eo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" != --stage ]; then
  program="${1:?test program}"
  export VIMO_DIST_DIR="${2:?dist folder}"
  export VIMO_ACCOUNT_STAGE="$here/run-account-tests.sh --stage"
  exec "$here/../harness/wine-unprivileged.sh" "$program"
fi

area="${2:?staging area}"
account="${ACCOUNT:?set by the harness}"
dist="$area/dist"
hosts="$area/hosts"
program_files="$area/wineprefix/drive_c/Program Files"

host() {  # a host folder of root's with its executable
  install -d -m 755 "$1"
  echo "MZ stand-in" > "$1/PRO100.exe"
}

install -d -m 755 "$hosts"

# a first install into Program Files: no plugins folder yet, and none may be made
host "$program_files/PRO100"

# a plugins folder that other plug-ins brought, owned by root
host "$hosts/RootsPluginsFolder/PRO100"
install -d -m 755 "$hosts/RootsPluginsFolder/PRO100/plugins"
echo "another plug-in" > "$hosts/RootsPluginsFolder/PRO100/plugins/other.plg"

# a host folder open to everyone whose new folders come out unwritable for their maker: the
# account can make "plugins" but nothing in it, so the install stops half way
host "$hosts/HalfCreated/PRO100"
chmod 777 "$hosts/HalfCreated/PRO100"
setfacl -d -m u::r-x,g::r-x,o::r-x "$hosts/HalfCreated/PRO100"

# an install made by an administrator for this account: the library and the optimizer are
# root's, the settings and the log the account's (as the rights grant leaves them); the sticky
# folder lets the account delete only those two
installed="$program_files/Ecru/PRO100"
host "$installed"
install -d -m 755 "$installed/plugins"
install -d -m 1777 "$installed/plugins/vimo"
install -m 644 "$dist/vimo.plg" "$dist/vimo-opt.exe" "$installed/plugins/vimo/"
printf '[service]\r\napi_key=kept\r\n' > "$installed/plugins/vimo/vimo.ini"
printf '[10:00:00.000] Execute clicked\r\n' > "$installed/plugins/vimo/vimo.log"
chown "$account:$account" "$installed/plugins/vimo/vimo.ini" "$installed/plugins/vimo/vimo.log"
