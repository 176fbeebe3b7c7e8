#!/usr/bin/env bash
# Upload benchmark: a 200 MB archive sent to the loopback service by the plug-in's upload code
# (under Wine) and by curl, alternately in the same run, N times each. Prints the medians, the
# ratio of the plug-in's throughput to curl's (target: at least 0.80) and the plug-in process's
# peak working set before and after the uploads (target: flat, far below the archive's size).
# With VIMO_BENCH_BASELINE=<git revision> the plug-in's upload code of that revision is built
# too and run alternately with today's in the same run: their ratio (target: at least 0.95).
#   [VIMO_BENCH_BASELINE=<rev>] bench/run-upload-bench.sh [windows build folder, default build/win] [runs, default 5]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/win}" && pwd)"
runs="${2:-5}"
out="$root/bench/out/upload"
mkdir -p "$out"
scripts="$root/tests/standins"

# the bench program links the plug-in's code from the Windows build tree
cmake --build "$build" --target vimo_plugin_code >/dev/null
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN \
  -DNOMINMAX -I"$root/plugin/core" -I"$root/plugin/delivery" -I"$build/generated" \
  "$root/bench/upload/upload_bench.cpp" "$build/plugin/libvimo_plugin_code.a" \
  -static -lwinhttp -lpsapi -lshell32 -lole32 -loleaut32 -lcrypt32 -luser32 -lgdi32 -luuid \
  -o "$out/upload_bench.exe"

baseline="${VIMO_BENCH_BASELINE:-}"
if [ -n "$baseline" ]; then
  # the same bench program over the plug-in's code of that revision, built in a tree of its own
  src="$out/baseline-src"
  rm -rf "$src" && mkdir -p "$src"
  git -C "$root" archive "$baseline" | tar -x -C "$src"
  cmake -S "$src" -B "$out/baseline-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DVIMO_BUILD_TESTS=OFF -DVIMO_DIST_DIR="$out/baseline-dist" >/dev/null
  cmake --build "$out/baseline-build" --target vimo_plugin_code -j 8 >/dev/null
  x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN \
    -DNOMINMAX -I"$src/plugin/core" -I"$src/plugin/delivery" -I"$out/baseline-build/generated" \
    "$root/bench/upload/upload_bench.cpp" "$out/baseline-build/plugin/libvimo_plugin_code.a" \
    -static -lwinhttp -lpsapi -lshell32 -lole32 -loleaut32 -lcrypt32 -luser32 -lgdi32 -luuid \
    -o "$out/upload_bench_baseline.exe"
fi

archive="$out/archive-200MB.zip"
if [ ! -f "$archive" ] || [ "$(stat -c %s "$archive")" != 200000000 ]; then
  head -c 200000000 /dev/urandom >"$archive"
fi
cat "$archive" >/dev/null  # both clients read it from the page cache

state="$out/service"
"$scripts/http_service_ctl.sh" start "$state" >/dev/null
trap '"$scripts/http_service_ctl.sh" stop "$state"' EXIT
port="$(cat "$state/port")"
echo '{"status":201,"mode":"discard","body":"{\"editorUrl\":\"http://127.0.0.1/m\"}"}' >"$state/answer.json"
url="http://127.0.0.1:$port"

# shellcheck source=../tests/harness/wine-env.sh
source "$root/tests/harness/wine-env.sh" "$build"
winarchive="Z:${archive//\//\\}"
wine "$out/upload_bench.exe" "$winarchive" "$url" 1 >/dev/null  # warm Wine and the service

: >"$out/curl.txt"
: >"$out/plugin.txt"
: >"$out/raw64k.txt"
: >"$out/raw1m.txt"
: >"$out/plugin-runs.txt"
: >"$out/baseline.txt"
seconds_of() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p'; }
for _ in $(seq "$runs"); do
  # -T streams the file (as the plug-in does) instead of loading it whole; no 100-continue wait
  curl -sS -X POST -T "$archive" -H 'Content-Type: application/zip' -H 'Expect:' -o /dev/null \
    -w '%{time_total}\n' "$url/api/vimo/upload?name=bench" >>"$out/curl.txt"
  wine "$out/upload_bench.exe" "$winarchive" "$url" 1 | tee -a "$out/plugin-runs.txt" \
    | seconds_of >>"$out/plugin.txt"
  # the same WinHTTP without the plug-in: in the plug-in's 64 KiB pieces, and in 1 MiB pieces
  wine "$out/upload_bench.exe" "$winarchive" "$url" 1 65536 | seconds_of >>"$out/raw64k.txt"
  wine "$out/upload_bench.exe" "$winarchive" "$url" 1 1048576 | seconds_of >>"$out/raw1m.txt"
  if [ -n "$baseline" ]; then
    wine "$out/upload_bench_baseline.exe" "$winarchive" "$url" 1 | seconds_of >>"$out/baseline.txt"
  fi
done
wine "$out/upload_bench.exe" "$winarchive" "$url" 3 >"$out/memory.txt"

median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
curl_s="$(median "$out/curl.txt")"
plugin_s="$(median "$out/plugin.txt")"
raw64k_s="$(median "$out/raw64k.txt")"
raw1m_s="$(median "$out/raw1m.txt")"
mib=$(awk 'BEGIN {print 200000000/1048576}')
echo "archive: 200000000 bytes, $runs runs each, medians"
awk -v c="$curl_s" -v p="$plugin_s" -v r="$raw64k_s" -v q="$raw1m_s" -v m="$mib" 'BEGIN {
  printf "curl on Linux:                       %.3f s  %7.1f MiB/s\n", c, m / c
  printf "plug-in (postArchive, 64 KiB):       %.3f s  %7.1f MiB/s\n", p, m / p
  printf "bare WinHTTP loop, 64 KiB pieces:    %.3f s  %7.1f MiB/s\n", r, m / r
  printf "bare WinHTTP loop, 1 MiB pieces:     %.3f s  %7.1f MiB/s\n", q, m / q
  printf "plug-in / curl               = %.2f (target >= 0.80)\n", c / p
  printf "plug-in / bare WinHTTP 64 KiB = %.2f\n", r / p }'
if [ -n "$baseline" ]; then
  baseline_s="$(median "$out/baseline.txt")"
  awk -v b="$baseline_s" -v p="$plugin_s" -v m="$mib" -v rev="$baseline" 'BEGIN {
    printf "plug-in at %s:            %.3f s  %7.1f MiB/s\n", rev, b, m / b
    printf "plug-in now / at %s = %.3f (target >= 0.95)\n", rev, b / p }'
fi
echo "plug-in memory over three uploads in one process (MiB):"
cat "$out/memory.txt"
