#!/usr/bin/env bash
# The plug-in run by an unprivileged account with plug-in folders of root's, laid out in the
# account's staging area (tests/harness/wine-unprivileged.sh) before the test program runs as
# that account, with what a whole export needs: the host stand-in, Windows' tar.exe in the
# account's system folder, the browser recorder, and the stand-in service, which root runs on
# loopback for the run (the account only connects to it).
# Usage: run-account-plugin-tests.sh <test program> <dist folder> <pro100-standin.exe> <tar.exe>;
# VIMO_BUILD_DIR names the build tree. Called with "--stage <area>" by the harness, as root, to
# lay the area out.
set -eo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" != --stage ]; then
  program="${1:?test program}"
  export VIMO_DIST_DIR="${2:?dist folder}"
  export VIMO_STAGE_HOST="${3:?host stand-in}"
  export VIMO_STAGE_TAR="${4:?tar.exe}"
  export VIMO_ACCOUNT_STAGE="$here/run-account-plugin-tests.sh --stage"
  VIMO_STAGE_SERVICE="$(mktemp -d /tmp/vimo-account-service.XXXXXX)"
  export VIMO_STAGE_SERVICE
  chmod 755 "$VIMO_STAGE_SERVICE"
  ctl="$here/../standins/http_service_ctl.sh"
  trap '"$ctl" stop "$VIMO_STAGE_SERVICE"; rm -rf "$VIMO_STAGE_SERVICE"' EXIT
  "$ctl" start "$VIMO_STAGE_SERVICE" >/dev/null
  status=0
  "$here/../harness/wine-unprivileged.sh" "$program" || status=$?
  exit $status
fi

area="${2:?staging area}"
service="http://LOCALHOST:$(cat "$VIMO_STAGE_SERVICE/port")"

utf16() {  # FF FE and the text in UTF-16LE, as the installer writes vimo.ini
  printf '\xff\xfe' > "$2"
  printf '%s' "$1" | iconv -f UTF-8 -t UTF-16LE >> "$2"
}

plugin_folder() {  # a plug-in folder of root's as the installer leaves it, its machine file root's
  install -d -m 755 "$area/$1"
  install -m 644 "$area/dist/vimo.plg" "$area/dist/vimo-opt.exe" "$area/$1/"
  utf16 "$2" "$area/$1/vimo.ini"
  chmod 644 "$area/$1/vimo.ini"
}

plugin_folder with-key $'[plugin]\r\ncaption=Кнопка машины\r\n[service]\r\nurl='"$service"$'\r\napi_key=vimo_sk_machine\r\n[export]\r\nauto_confirm_options=1\r\n'
plugin_folder without-key $'[plugin]\r\ncaption=Кнопка машины\r\n[service]\r\nurl='"$service"$'\r\napi_key=\r\n[export]\r\nauto_confirm_options=1\r\n'

install -d -m 755 "$area/host"
install -m 755 "$VIMO_STAGE_HOST" "$area/host/pro100-standin.exe"
# Windows' own tar.exe, in the system folder where the plug-in takes it from
install -m 755 "$VIMO_STAGE_TAR" "$area/wineprefix/drive_c/windows/system32/tar.exe"
# the recorder writes its record beside itself, as the account that opens the address
install -d -m 755 -o "$ACCOUNT" -g "$ACCOUNT" "$area/browser"
install -m 755 "$here/../standins/browser_recorder.sh" "$area/browser/"
# the service's records, readable by everyone; the account writes the answer it is to give
chown "$ACCOUNT" "$VIMO_STAGE_SERVICE"
ln -s "$VIMO_STAGE_SERVICE" "$area/service"
