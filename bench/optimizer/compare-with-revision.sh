#!/usr/bin/env bash
# vimo-opt of the work tree against vimo-opt of an earlier revision: the same bytes, report line and
# exit code for the bench scenes (furniture, and with randomised digits) and for random stress files.
# Run on demand, never by the tests.
#   bench/optimizer/compare-with-revision.sh REVISION [STRESS_FILES] [SCENE.obj ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rev="$1"
files="${2:-6000}"
shift $(( $# > 1 ? 2 : 1 ))
work="$root/bench/out/compare"
mkdir -p "$work"
git -C "$root" show "$rev:optimizer/obj_opt.cpp" > "$work/baseline.cpp"
g++ -O2 -std=c++20 -o "$work/baseline" "$work/baseline.cpp"
g++ -O2 -std=c++20 -o "$work/current" "$root/optimizer/obj_opt.cpp"
python3 "$root/bench/optimizer/stress_obj.py" "$work/stress" "$files"
differ=0
compare() {
  local a b
  a="$("$work/baseline" "$1" "$work/a.obj" 2>&1; echo "exit $?")"
  b="$("$work/current" "$1" "$work/b.obj" 2>&1; echo "exit $?")"
  if [ "$a" != "$b" ] || ! cmp -s "$work/a.obj" "$work/b.obj"; then
    echo "differs: $1"
    differ=$((differ + 1))
  fi
}
for scene in "$@"; do compare "$scene"; done
for f in "$work"/stress/*.obj; do compare "$f"; done
echo "compared $(( $# + files )) inputs with $rev: $differ differ"
[ "$differ" -eq 0 ]
