#!/usr/bin/env bash
# Pictures for docs/guide.md, taken of the real programs under Wine and Xvfb with Windows' own
# Tahoma and Marlett (Debian's fonts-wine, which the harness puts into the prefix): the installer
# window, the settings dialog, the progress window of a delivery (during the upload, and once the
# last byte is out while the answer is awaited), the failed-upload box and the box of an
# uninstall without administrator rights.
# Builds nothing: it needs a Windows build tree with its stand-ins (bash scripts/build.sh) and
# dist/. Not run by the build command; run it by hand when a window changes, while no tests run
# in the same build tree (they share its display), and look at every picture before committing.
#
#   docs/make-screenshots.sh [installer] [settings] [progress] [answer] [box] [uninstall]
#   (no argument: all)
#
# Environment: VIMO_BUILD_DIR (default build/win), VIMO_DIST_DIR (default dist).
# The progress window appears only in builds that have it; without it that picture is skipped
# with a note, and "docs/make-screenshots.sh progress" takes it later on its own.
set -euo pipefail

# Called so by tests/harness/wine-unprivileged.sh, as root: lays out in the account's staging area
# a host under Program Files that an administrator installed the plug-in into.
if [ "${1:-}" = --stage-uninstall ]; then
  area="${2:?staging area}"
  installed="$area/wineprefix/drive_c/Program Files/PRO100"
  install -d -m 755 "$installed" "$installed/plugins" "$installed/plugins/vimo"
  echo "MZ stand-in" >"$installed/PRO100.exe"
  install -m 644 "$area/dist/vimo.plg" "$area/dist/vimo-opt.exe" "$installed/plugins/vimo/"
  printf '[service]\r\nurl=https://cloud.vimo3d.example\r\napi_key=\r\n' >"$installed/plugins/vimo/vimo.ini"
  exit 0
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${VIMO_BUILD_DIR:-$root/build/win}" && pwd)"
dist="$(cd "${VIMO_DIST_DIR:-$root/dist}" && pwd)"
images="$root/docs/images"
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(installer settings progress answer box uninstall)

driver="$build/tests/e2e/ui-driver.exe"
standin_host="$build/tests/host/pro100-standin.exe"
standins="$build/tests/standins"
for needed in "$driver" "$standin_host" "$standins/vimo-standin-tar.exe" "$dist/vimo-setup.exe"; do
  [ -f "$needed" ] || { echo "not built: $needed (run bash scripts/build.sh first)" >&2; exit 1; }
done

# shellcheck source=../tests/harness/wine-env.sh
source "$root/tests/harness/wine-env.sh" "$build"
# as on a Russian Windows: the system's own buttons (Да, Нет) in Russian
locales="$build/guide-locale"
if [ ! -d "$locales/ru_RU.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8"
fi
wine_ru() { LOCPATH="$locales" LC_ALL=ru_RU.UTF-8 wine "$@"; }

work="$build/guide-screenshots"
rm -rf "$work"
mkdir -p "$work/PRO100" "$images"
cp "$standin_host" "$work/PRO100/PRO100.exe"
project='C:\Проекты\Кухня.pro'
service_state="$work/service"

winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
# the cloud's address as this build has it: the installer's field and the settings dialog show it
public_url="$(sed -n 's/.*VIMO_SERVICE_PUBLIC_URL L"\(.*\)"$/\1/p' "$build/generated/vimo_build_config.h")"
[ -n "$public_url" ] || { echo "no VIMO_SERVICE_PUBLIC_URL in $build/generated" >&2; exit 1; }

# Windows' tar.exe and PowerShell are the project's stand-ins in the prefix's system folder, and
# the browser is the recorder, as in the end-to-end suite.
install_standins() {
  local system="$WINEPREFIX/drive_c/windows/system32"
  mkdir -p "$system/WindowsPowerShell/v1.0"
  cmp -s "$standins/vimo-standin-tar.exe" "$system/tar.exe" ||
    cp "$standins/vimo-standin-tar.exe" "$system/tar.exe"
  cmp -s "$standins/vimo-standin-powershell.exe" "$system/WindowsPowerShell/v1.0/powershell.exe" ||
    cp "$standins/vimo-standin-powershell.exe" "$system/WindowsPowerShell/v1.0/powershell.exe"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$standins/browser_recorder.sh" /f \
    >/dev/null 2>&1
}

# The X window of a visible top-level window with exactly this title, or nothing.
window_with_title() {
  xwininfo -root -tree | awk -v want="\"$1\":" 'index($0, want) && $0 !~ / 1x1\+/ {print $1; exit}'
}

# Saves the X window as docs/images/<name>.png, cut to the window, at most 200 KB.
save_window() {
  local id="$1" name="$2" png="$images/$2.png"
  sleep 0.7  # the window finishes painting its texts
  import -window "$id" "$work/$name.raw.png"
  convert "$work/$name.raw.png" -strip -define png:compression-level=9 "$png"
  local bytes
  bytes=$(stat -c %s "$png")
  if [ "$bytes" -gt 204800 ]; then
    echo "$png is $bytes bytes, more than 200 KB" >&2
    return 1
  fi
  echo "  $png  $(identify -format '%wx%h' "$png")  $bytes bytes"
}

wait_for_title() {
  local title="$1" id=""
  for _ in $(seq 300); do
    id="$(window_with_title "$title")"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window \"$title\" appeared; the driver saw:" >&2
  cat "$work/driver.txt" >&2
  return 1
}

# Runs a program under the window driver in the background. A last step that waits for a
# window that never comes holds the program on its current window until the time-out; the
# driver then ends the program.
drive_in_background() {
  local timeout_ms="$1" launch="$2"
  shift 2
  wine_ru "$driver" --timeout-ms "$timeout_ms" --launch "$launch" "$@" >"$work/driver.txt" 2>&1 &
  driven=$!
}
hold=wait:VimoGuideHold

install_plugin() {
  local url="$1" key="$2" w=VIMOInstallerWindow
  wine_ru "$driver" --timeout-ms 30000 --launch "$(winpath "$dist/vimo-setup.exe")" "wait:$w" \
    "set:$w:1001=$(winpath "$work/PRO100")" "set:$w:1003=$url" "set:$w:1004=$key" \
    "press:$w:1006" box:1 "close:$w" exit >"$work/install.txt" 2>&1 ||
    { cat "$work/install.txt" >&2; return 1; }
}

host_command() {
  printf '"%s" --project "%s" %s' "$(winpath "$work/PRO100/PRO100.exe")" "$project" "$*"
}

start_service() {
  "$root/tests/standins/http_service_ctl.sh" start "$service_state" >/dev/null
  service_url="http://localhost:$(cat "$service_state/port")"
}
stop_service() { "$root/tests/standins/http_service_ctl.sh" stop "$service_state" >/dev/null 2>&1 || true; }
finish() {
  stop_service
  "$root/tests/harness/wine-stop.sh" "$build"
}
trap finish EXIT

shot_installer() {
  local w=VIMOInstallerWindow
  drive_in_background 5000 "$(winpath "$dist/vimo-setup.exe")" "wait:$w" \
    "set:$w:1001=C:\\PRO100" "set:$w:1004=vimo_sk_0123456789abcdef" "$hold"
  local id
  id="$(wait_for_title 'VIMO — Установщик плагина для PRO100 7')"
  save_window "$id" installer-window
  wait "$driven" || true
}

shot_settings() {
  install_plugin "$public_url" "vimo_sk_0123456789abcdef"
  drive_in_background 5000 "$(host_command --shift --click)" wait:VimoSettingsDlgClass "$hold"
  local id
  id="$(wait_for_title 'VIMO — Настройки подключения')"
  save_window "$id" settings-dialog
  wait "$driven" || true
}

# The kitchen goes to the cloud stand-in, which reads it at 2 MB/s and answers 8 s after the
# last byte: the bar is caught part-way, a second after the progress window appears.
shot_progress() {
  start_service
  printf '{"status": 201, "body": "{\\"editorUrl\\":\\"%s/view/1\\"}", "delay_ms": 8000, "read_bytes_per_s": 2000000}' \
    "$service_url" >"$service_state/answer.json"
  install_plugin "$service_url" "vimo_sk_0123456789abcdef"
  drive_in_background 180000 "$(host_command --scene kitchen --click)" exit
  local id=""
  for _ in $(seq 1200); do
    id="$(window_with_title 'VIMO — Отправка модели')"
    [ -n "$id" ] && break
    kill -0 "$driven" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$id" ]; then
    sleep 1
    save_window "$id" progress-window
  else
    echo "  progress window: none appeared in this build; picture skipped" \
      "(rerun: docs/make-screenshots.sh progress)"
  fi
  wait "$driven" || true
  stop_service
}

# The kitchen goes to the cloud stand-in, which answers 10 s after the last byte: the window is
# caught a second after the service has recorded the whole archive, with its bar full, waiting
# for the answer.
shot_answer() {
  start_service
  printf '{"status": 201, "body": "{\\"editorUrl\\":\\"%s/view/1\\"}", "delay_ms": 10000}' \
    "$service_url" >"$service_state/answer.json"
  install_plugin "$service_url" "vimo_sk_0123456789abcdef"
  drive_in_background 180000 "$(host_command --scene kitchen --click)" exit
  local id="" received=""
  for _ in $(seq 1200); do
    received="$(find "$service_state/requests" -name '*.json' 2>/dev/null | head -1)"
    [ -n "$received" ] && break
    kill -0 "$driven" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$received" ] && id="$(window_with_title 'VIMO — Отправка модели')"
  if [ -n "$id" ]; then
    sleep 1
    save_window "$id" answer-wait-window
  else
    echo "  answer-wait window: none appeared; picture skipped (rerun: docs/make-screenshots.sh answer)"
  fi
  wait "$driven" || true
  stop_service
}

# The failed upload a user meets most: the cloud at its real address cannot be reached (no
# internet). The host runs in a network namespace of its own with no way out, so the name does
# not resolve and nothing leaves this machine; its wineserver starts in there too, since the
# server owns the sockets.
shot_box() {
  if ! unshare --net -- true 2>/dev/null; then
    echo "  failed-upload box: needs root for a network namespace; picture skipped"
    return 0
  fi
  install_plugin "$public_url" "vimo_sk_0123456789abcdef"
  wineserver -k 2>/dev/null || true
  unshare --net -- env LOCPATH="$locales" LC_ALL=ru_RU.UTF-8 wine "$driver" --timeout-ms 30000 \
    --launch "$(host_command --scene small --click)" "$hold" >"$work/driver.txt" 2>&1 &
  driven=$!
  local id
  id="$(wait_for_title 'VIMO — Облачная отправка')"
  save_window "$id" upload-failed-box
  wait "$driven" || true
  wineserver -k 2>/dev/null || true  # the namespace's server; the next program starts its own
}

# The installer run by an account without administrator rights, as a standard user runs it, on a
# host under Program Files that an administrator installed the plug-in into: every file there is
# the administrator's, so the uninstall is refused. Needs root, to run as that account.
shot_uninstall() {
  if [ "$(id -u)" != 0 ]; then
    echo "  uninstall box: needs root to run the installer as another account; picture skipped"
    return 0
  fi
  local w=VIMOInstallerWindow
  VIMO_BUILD_DIR="$build" VIMO_DIST_DIR="$dist" VIMO_ACCOUNT_STAGE="$root/docs/make-screenshots.sh --stage-uninstall" \
    "$root/tests/harness/wine-unprivileged.sh" "$driver" --timeout-ms 8000 --limited \
    --launch '{area}\dist\vimo-setup.exe' "wait:$w" "set:$w:1001=C:\\Program Files\\PRO100" \
    "press:$w:1007" "$hold" >"$work/driver.txt" 2>&1 &
  driven=$!
  local id
  id="$(wait_for_title 'VIMO — Удаление')"
  save_window "$id" uninstall-refused-box
  wait "$driven" || true
}

install_standins
echo "pictures in $images:"
for shot in "${shots[@]}"; do
  case "$shot" in
    installer | settings | progress | answer | box | uninstall) "shot_$shot" ;;
    *) echo "unknown picture: $shot (installer, settings, progress, answer, box, uninstall)" >&2
       exit 2 ;;
  esac
done
