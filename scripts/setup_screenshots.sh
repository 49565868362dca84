#!/usr/bin/env bash
# Shows every setup screen and wizard page under Xvfb on the simulated
# instrument and writes screenshots to <build>/screenshots/setup/ (not committed).
# Usage: scripts/setup_screenshots.sh [--dpi N] [build folder]   (default build/ or $KESTA_BUILD_DIR)
# --dpi N: the X server reports N dpi (the instrument's panel about 133).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server="-screen 0 800x480x24"
if [ "${1:-}" = "--dpi" ]; then
  server="$server -dpi $2"
  shift 2
fi
build=${1:-${KESTA_BUILD_DIR:-$top/build}}
# KESTA_XVFB_NUM: the X display number to use (default: the first free one from 99).
xvfb=(xvfb-run -a)
[ -z "${KESTA_XVFB_NUM:-}" ] || xvfb=(xvfb-run -n "$KESTA_XVFB_NUM")
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target setup_screenshots
out="$build/screenshots/setup"
mkdir -p "$out"
"${xvfb[@]}" -s "$server" "$build/tests/setup_screenshots" "$out"
echo "screenshots in $out"
