#!/usr/bin/env bash
# Upload benchmark over an emulated link: two network namespaces joined through tap devices,
# vde_switch --hub on the service's tap and wirefilter between it and the client's tap (this
# kernel has no netem). The plug-in's upload code (postArchiveFile under Wine, its process held to
# one CPU), the same bench program over the synchronous plug-in of a baseline revision, and curl
# send one archive to the stand-in service, interleaved, N times each. Prints the medians: the
# plug-in's throughput against curl's (target >= 0.97) and its process CPU per GB against the
# baseline's (target <= 1.3x), and the peak resident set of the plug-in's own process. Then the
# same on loopback, as a CPU diagnostic only.
#   [VIMO_BENCH_BASELINE=<rev>] bench/run-upload-bench.sh [windows build folder] [runs] [archive bytes]
# Defaults: build/win, 5 runs, 1.5 GB; the link: 1 Gbit/s, 1 ms one way; baseline 8b18c46.
# Needs root (namespaces, tap devices); scripts/install-prereqs.sh bench installs vde2.
# VIMO_BENCH_LINK=none skips the emulated link and runs only the loopback diagnostic.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/win}" && pwd)"
runs="${2:-5}"
bytes="${3:-1500000000}"
baseline="${VIMO_BENCH_BASELINE:-8b18c46}"
cpu="${VIMO_BENCH_CPU:-5}"
out="$root/bench/out/upload"
mkdir -p "$out"
scripts="$root/tests/standins"
"$root/scripts/install-prereqs.sh" bench

build_bench() {  # source tree, build tree, output exe
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN \
    -DNOMINMAX -I"$1/plugin/core" -I"$1/plugin/delivery" -I"$2/generated" \
    "$root/bench/upload/upload_bench.cpp" "$2/plugin/libvimo_plugin_code.a" \
    -static -lwinhttp -lpsapi -lshell32 -lole32 -loleaut32 -lcrypt32 -luser32 -lgdi32 -luuid -loleacc -lwtsapi32 -ladvapi32 -o "$3"
}
cmake --build "$build" --target vimo_plugin_code >/dev/null
build_bench "$root" "$build" "$out/upload_bench.exe"
src="$out/baseline-src"
if [ ! -f "$out/baseline-rev" ] || [ "$(cat "$out/baseline-rev")" != "$baseline" ]; then
  rm -rf "$src" "$out/baseline-build" && mkdir -p "$src"
  git -C "$root" archive "$baseline" | tar -x -C "$src"
  cmake -S "$src" -B "$out/baseline-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DVIMO_BUILD_TESTS=OFF -DVIMO_DIST_DIR="$out/baseline-dist" >/dev/null
  echo "$baseline" >"$out/baseline-rev"
fi
cmake --build "$out/baseline-build" --target vimo_plugin_code -j 8 >/dev/null
build_bench "$src" "$out/baseline-build" "$out/upload_bench_baseline.exe"

archive="$out/archive-$bytes.zip"
[ -f "$archive" ] && [ "$(stat -c %s "$archive")" = "$bytes" ] || head -c "$bytes" /dev/urandom >"$archive"
cat "$archive" >/dev/null  # every client reads it from the page cache
winarchive="Z:${archive//\//\\}"

link="${VIMO_BENCH_LINK:-emulated}"
tag="vimo$$"
srv="$tag-srv" cli="$tag-cli" sock="$out/vde-$tag"
net_pids=()
cleanup() {
  set +e
  [ -n "${state:-}" ] && "$scripts/http_service_ctl.sh" stop "$state" >/dev/null 2>&1
  [ -n "${prefix:-}" ] && in_cli wineserver -k 2>/dev/null
  for pid in "${net_pids[@]}"; do kill "$pid" 2>/dev/null; done
  if [ "$link" != none ]; then ip netns del "$srv" 2>/dev/null; ip netns del "$cli" 2>/dev/null; fi
  rm -rf "$sock" "$out/vde_switch.pid" "$out/wirefilter.pid"
}
trap cleanup EXIT
state="$out/service"
if [ "$link" != none ]; then
ip netns add "$srv"
ip netns add "$cli"
ip netns exec "$srv" ip link set lo up
ip netns exec "$cli" ip link set lo up
ip netns exec "$srv" vde_switch --daemon --hub --tap vsrv0 --sock "$sock" \
  --pidfile "$out/vde_switch.pid" </dev/null >"$out/vde_switch.log" 2>&1
for _ in $(seq 50); do [ -s "$out/vde_switch.pid" ] && break; sleep 0.1; done
net_pids+=("$(cat "$out/vde_switch.pid")")
# 1 Gbit/s, 1 ms one way
# as a daemon: in the foreground it reads commands from its standard input, and stops at its end
ip netns exec "$cli" wirefilter --daemon --pidfile "$out/wirefilter.pid" -v "$sock:tap://vcli0" \
  -d LR1 -d RL0 -b 125000000 </dev/null >"$out/wirefilter.log" 2>&1
for _ in $(seq 50); do [ -s "$out/wirefilter.pid" ] && break; sleep 0.1; done
net_pids+=("$(cat "$out/wirefilter.pid")")
ip netns exec "$srv" ip addr add 10.77.0.1/24 dev vsrv0
ip netns exec "$cli" ip addr add 10.77.0.2/24 dev vcli0
ip netns exec "$srv" ip link set vsrv0 up
ip netns exec "$cli" ip link set vcli0 up

ip netns exec "$srv" "$scripts/http_service_ctl.sh" start "$state" --host 10.77.0.1 >/dev/null
echo '{"status":201,"mode":"discard","body":"{\"editorUrl\":\"http://10.77.0.1/m\"}"}' >"$state/answer.json"
link_url="http://10.77.0.1:$(cat "$state/port")"
# the link carries a request before anything is measured
ip netns exec "$cli" curl -sS -m 10 -o /dev/null -X POST -d x "$link_url/api/vimo/upload?name=probe"

fi
# the client's side of every run: a program prefix, so that /usr/bin/time can start it
if [ "$link" = none ]; then
  client=(env)
else
  client=(ip netns exec "$cli" env)
fi
in_cli() { "${client[@]}" WINEPREFIX="$prefix" "$@"; }

# Wine's server owns the sockets: a prefix of the bench's own, its server in the client's namespace
prefix="$out/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 HOME="$out/winehome"
mkdir -p "$HOME"
[ -d "$prefix" ] || in_cli wineboot -i >/dev/null 2>&1
in_cli wineserver -p

# one run: "<seconds> <cpu seconds> <peak rss MiB>" appended to file
timed() {  # file, seconds source (prog|curl), command...
  local file="$1" kind="$2"; shift 2
  local log="$out/run.txt" times="$out/time.txt"
  /usr/bin/time -o "$times" -f "%U %S %M" "$@" >"$log"
  local s
  if [ "$kind" = curl ]; then s="$(cat "$log")"; else s="$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$log")"; fi
  awk -v s="$s" '{printf "%s %.3f %.1f\n", s, $1 + $2, $3 / 1024}' "$times" >>"$file"
}

measure() {  # label, url
  local label="$1" url="$2"; shift 2
  set -- "${client[@]}" WINEPREFIX="$prefix"
  : >"$out/$label-curl.txt"; : >"$out/$label-plugin.txt"; : >"$out/$label-baseline.txt"
  "$@" wine "$out/upload_bench.exe" "$winarchive" "$url" 1 >/dev/null  # warm Wine and the service
  for _ in $(seq "$runs"); do
    # -T streams the file (as the plug-in does) instead of loading it whole; no 100-continue wait
    timed "$out/$label-curl.txt" curl "$@" taskset -c "$cpu" curl -sS -X POST -T "$archive" \
      -H 'Content-Type: application/zip' -H 'Expect:' -o /dev/null -w '%{time_total}' \
      "$url/api/vimo/upload?name=bench"
    timed "$out/$label-plugin.txt" prog "$@" taskset -c "$cpu" wine "$out/upload_bench.exe" "$winarchive" "$url" 1
    timed "$out/$label-baseline.txt" prog "$@" taskset -c "$cpu" wine "$out/upload_bench_baseline.exe" "$winarchive" "$url" 1
  done
}

median() { awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
report() {  # label, title
  local l="$1"
  local cs ps bs cc pc bc pm
  cs="$(median "$out/$l-curl.txt" 1)"; ps="$(median "$out/$l-plugin.txt" 1)"; bs="$(median "$out/$l-baseline.txt" 1)"
  cc="$(median "$out/$l-curl.txt" 2)"; pc="$(median "$out/$l-plugin.txt" 2)"; bc="$(median "$out/$l-baseline.txt" 2)"
  pm="$(median "$out/$l-plugin.txt" 3)"
  awk -v t="$2" -v b="$bytes" -v cs="$cs" -v ps="$ps" -v bs="$bs" -v cc="$cc" -v pc="$pc" -v bc="$bc" \
      -v pm="$pm" -v rev="$baseline" -v n="$runs" 'BEGIN {
    gb = b / 1e9
    printf "%s: %d bytes, %d interleaved runs each, medians\n", t, b, n
    printf "  %-28s %8.3f s %9.1f MB/s  CPU %6.2f s (%.2f s/GB)\n", "curl", cs, b / cs / 1e6, cc, cc / gb
    printf "  %-28s %8.3f s %9.1f MB/s  CPU %6.2f s (%.2f s/GB)\n", "plug-in now", ps, b / ps / 1e6, pc, pc / gb
    printf "  %-28s %8.3f s %9.1f MB/s  CPU %6.2f s (%.2f s/GB)\n", "plug-in at " rev, bs, b / bs / 1e6, bc, bc / gb
    printf "  plug-in / curl (throughput)    = %.3f\n", cs / ps
    printf "  plug-in / %s (throughput) = %.3f\n", rev, bs / ps
    printf "  plug-in CPU per GB / that of %s = %.2f\n", rev, pc / bc
    printf "  plug-in process peak resident set: %.1f MiB\n", pm }'
}

if [ "$link" != none ]; then
  measure link "$link_url"
  echo "emulated link: 1 Gbit/s, 1 ms one way (wirefilter -d LR1 -d RL0 -b 125000000), CPU $cpu"
  report link "emulated link"
  echo "  targets: plug-in / curl >= 0.97; CPU per GB <= 1.3x $baseline's"
  "$scripts/http_service_ctl.sh" stop "$state" >/dev/null
fi

# loopback, as a CPU diagnostic only (in the client's namespace, on its own lo, when there is one)
if [ "$link" = none ]; then
  "$scripts/http_service_ctl.sh" start "$state" >/dev/null
else
  ip netns exec "$cli" "$scripts/http_service_ctl.sh" start "$state" >/dev/null
fi
echo '{"status":201,"mode":"discard","body":"{}"}' >"$state/answer.json"
measure loopback "http://127.0.0.1:$(cat "$state/port")"
report loopback "loopback (CPU diagnostic only)"
