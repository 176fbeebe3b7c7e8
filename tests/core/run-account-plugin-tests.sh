#!/usr/bin/env bash
# The plug-in run by an unprivileged account with plug-in folders of root's, laid out in the
# account's staging area (tests/harness/wine-unprivileged.sh) before the test program runs as
# that account.
# Usage: run-account-plugin-tests.sh <test program> <dist folder>; VIMO_BUILD_DIR names the build
# tree. Called with "--stage <area>" by the harness, as root, to lay the folders out.
set -eo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" != --stage ]; then
  program="${1:?test program}"
  export VIMO_DIST_DIR="${2:?dist folder}"
  export VIMO_ACCOUNT_STAGE="$here/run-account-plugin-tests.sh --stage"
  exec "$here/../harness/wine-unprivileged.sh" "$program"
fi

area="${2:?staging area}"

utf16() {  # FF FE and the text in UTF-16LE, as the installer writes vimo.ini
  printf '\xff\xfe' > "$2"
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE >> "$2"
}

plugin_folder() {  # a plug-in folder of root's with the library and a machine file of root's
  install -d -m 755 "$area/$1"
  install -m 644 "$area/dist/vimo.plg" "$area/$1/"
  utf16 "$2" "$area/$1/vimo.ini"
  chmod 644 "$area/$1/vimo.ini"
}

plugin_folder with-key $'[plugin]\r\ncaption=Кнопка машины\r\n[service]\r\nurl=https://cloud.example\r\napi_key=vimo_sk_machine\r\n'
plugin_folder without-key $'[plugin]\r\ncaption=Кнопка машины\r\n[service]\r\nurl=https://cloud.example\r\napi_key=\r\n'
