#!/usr/bin/env bash
# Builds (with clang) and runs the vimo-opt fuzzer over the seed corpus and every fixture input.
#   tests/optimizer/fuzz.sh [--seconds N] [--binary PATH] [--work DIR] [-- extra libFuzzer flags]
# Findings (crash-*, timeout-*) land in the work folder, default bench/out/fuzz.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds=600
binary=""
work="$root/bench/out/fuzz"
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --binary) binary="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$work/corpus"
work="$(cd "$work" && pwd)"
[ -z "$binary" ] || binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
if [ -z "$binary" ]; then
  binary="$work/vimo_opt_fuzzer"
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    "$here/fuzz_obj_opt.cpp" -o "$binary"
fi
# seeds: the committed ones and the input of every fixture case
cp "$here"/fuzz/seeds/*.obj "$work/corpus/"
find "$here/cases" -name '*.obj' ! -name '*.expected.obj' | while read -r f; do
  cp "$f" "$work/corpus/$(basename "$(dirname "$f")")_$(basename "$f")"
done
cd "$work"
exec "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
  -dict="$here/fuzz/obj.dict" -print_final_stats=1 "$@" "$work/corpus"
