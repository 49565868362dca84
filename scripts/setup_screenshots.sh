#!/usr/bin/env bash
# Shows every setup screen and wizard page under Xvfb on the simulated
# instrument and writes screenshots to <build>/screenshots/setup/ (not committed).
# Usage: scripts/setup_screenshots.sh [build folder]   (default build/ or $KESTA_BUILD_DIR)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KESTA_BUILD_DIR:-$top/build}}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target setup_screenshots
out="$build/screenshots/setup"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 800x480x24" "$build/tests/setup_screenshots" "$out"
echo "screenshots in $out"
