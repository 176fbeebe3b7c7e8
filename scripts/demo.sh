#!/usr/bin/env bash
# The end-to-end demo under Wine: the development service on the address the product ships with
# (http://localhost:8765), the installer driven like a user into a fresh stand-in host folder,
# then one click through the local bridge and one to the cloud stand-in with an API key. Ends with
# a screenshot of the uploaded kitchen's 3D page (headless Chromium) and the command that serves
# the received models again; the store stays.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-prereqs.sh e2e  # Chromium for the page's screenshot
devservice/build-web.sh >/dev/null
status=0
VIMO_DIST_DIR="$root/dist" python3 tests/e2e/demo.py build/win || status=$?
tests/harness/wine-stop.sh build/win
exit $status
