#!/usr/bin/env bash
# Benchmark of vimo-opt against its baselines on generated furniture exports (run on demand,
# never by the tests). Prints, per scene, RUNS rounds of cat, tinyobjloader (parse only), gltfpack
# and vimo-opt: the median and the best round of each, as seconds, input MB/s and a ratio to
# vimo-opt, and peak RSS.
#   bench/run-optimizer-bench.sh [SIZE_MB ...]        default: 100 500
#   RUNS=5 bench/run-optimizer-bench.sh 100
# Scenes, the build and the tools are kept in bench/out/ (git-ignored).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/bench/out"
runs="${RUNS:-3}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 500)
"$root/scripts/install-prereqs.sh" bench
mkdir -p "$out"

# vimo-opt as it ships: the native build of the project, Release, without tests
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIMO_BUILD_TESTS=OFF \
      -DVIMO_DIST_DIR="$out/build/dist" >/dev/null
cmake --build "$out/build" --target vimo_opt >/dev/null
g++ -O2 -std=c++20 -o "$out/gen_furniture_scene" "$root/bench/optimizer/gen_furniture_scene.cpp"
g++ -O2 -std=c++17 -o "$out/tinyobj_parse" "$root/bench/optimizer/tinyobj_parse.cpp" -ltinyobjloader

scenes=()
for mb in "${sizes[@]}"; do
  scene="$out/furniture_${mb}mb.obj"
  [ -s "$scene" ] || "$out/gen_furniture_scene" "$scene" "$mb"
  scenes+=("$scene")
done
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "gltfpack: $(dpkg-query -W -f='${Version}' gltfpack), tinyobjloader: $(dpkg-query -W -f='${Version}' libtinyobjloader-dev)"
python3 "$root/bench/optimizer/measure.py" --runs "$runs" --vimo-opt "$out/build/dist/vimo-opt" \
        --tinyobj "$out/tinyobj_parse" --work "$out" "${scenes[@]}"
