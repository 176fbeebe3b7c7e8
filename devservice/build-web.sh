#!/usr/bin/env bash
# Installs the 3D page's npm packages (three.js and the browser driver used by the tests) from the
# committed lock file and assembles the page into devservice/web/dist, which the service serves.
set -euo pipefail
web="$(cd "$(dirname "$0")" && pwd)/web"
cd "$web"
command -v npm >/dev/null || { echo "npm not found: run scripts/install-prereqs.sh e2e" >&2; exit 1; }
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
three=node_modules/three
out="$(mktemp -d "$web/.dist.XXXXXX")"
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/vendor/three/addons/loaders" "$out/vendor/three/addons/controls"
cp "$three/build/three.module.js" "$three/build/three.core.js" "$three/LICENSE" "$out/vendor/three/"
cp "$three/examples/jsm/loaders/OBJLoader.js" "$three/examples/jsm/loaders/MTLLoader.js" \
   "$out/vendor/three/addons/loaders/"
cp "$three/examples/jsm/controls/OrbitControls.js" "$out/vendor/three/addons/controls/"
cp src/view.html src/viewer.js src/viewer.css "$out/"
chmod 755 "$out"
rm -rf dist
mv "$out" dist
trap - EXIT
echo "3D page built in $web/dist (three $(node -p "require('./$three/package.json').version"))"
