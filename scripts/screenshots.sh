#!/usr/bin/env bash
# Shows the splash, the shutting-down page, the home screen pictures and a few
# popups under Xvfb and writes screenshots to <build>/screenshots/ (not committed).
# Usage: scripts/screenshots.sh [--dpi N] [build folder]   (default build/ or $KESTA_BUILD_DIR)
# --dpi N: the X server reports N dpi (the instrument's panel about 133); the screens look
# the same at any value.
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
cmake --build "$build" --target kesta_screenshots
out="$build/screenshots"
mkdir -p "$out"
echo "running under Xvfb (800x480)"
"${xvfb[@]}" -s "$server" "$build/tests/kesta_screenshots" "$out"
# The review, viewer, protocol and dilution screens with sample data.
cmake --build "$build" --target kesta_results_screenshots
"${xvfb[@]}" -s "$server" "$build/tests/kesta_results_screenshots" "$out"
# The save and print dialog, its keyboard, the saving popup and a sample report.
cmake --build "$build" --target save_screenshots
"${xvfb[@]}" -s "$server" "$build/tests/save_screenshots" "$out"
# The home and count screens in-process (count/) and lensbench's window, panels, warning
# box and keyboard (lensbench/).
cmake --build "$build" --target count_screenshots lensbench_screenshots
"${xvfb[@]}" -s "$server" "$build/tests/count_screenshots" "$out/count"
"${xvfb[@]}" -s "$server" "$build/tests/lensbench_screenshots" "$out/lensbench"
# The running program on the simulated instrument: home screen and two popups
# (the end-to-end test writes kesta-home.png, kesta-popup-*.png there).
cmake --build "$build" --target test_kesta_e2e
"$build/tests/test_kesta_e2e" \
  --gtest_filter='Cases/KestaStartUp.ReachesTheHomeScreen/TrypanBlueNewLog:Kesta.NoCameraRestartRebootsWithStatusTwo:Kesta.PowerOffExitsWithStatusOne'
# The count end to end: live view, result list, histogram, tagged image, navigator (count-*.png).
cmake --build "$build" --target test_count_e2e
"$build/tests/test_count_e2e" --gtest_filter='CountE2e.HomeCountResultsLogNextCountHome'
echo "screenshots in $out (texts found cut: texts-cut-<program>.txt)"
