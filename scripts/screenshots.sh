#!/usr/bin/env bash
# Shows the splash, the shutting-down page, the home screen pictures and a few
# popups under Xvfb and writes screenshots to <build>/screenshots/ (not committed).
# Usage: scripts/screenshots.sh [build folder]   (default build/ or $KESTA_BUILD_DIR)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KESTA_BUILD_DIR:-$top/build}}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kesta_screenshots
out="$build/screenshots"
mkdir -p "$out"
echo "running under Xvfb (800x480)"
xvfb-run -a -s "-screen 0 800x480x24" "$build/tests/kesta_screenshots" "$out"
# The review, viewer, protocol and dilution screens with sample data.
cmake --build "$build" --target kesta_results_screenshots
xvfb-run -a -s "-screen 0 800x480x24" "$build/tests/kesta_results_screenshots" "$out"
# The save and print dialog, its keyboard, the saving popup and a sample report.
cmake --build "$build" --target save_screenshots
xvfb-run -a -s "-screen 0 800x480x24" "$build/tests/save_screenshots" "$out"
# The running program on the simulated instrument: home screen and two popups
# (the end-to-end test writes kesta-home.png, kesta-popup-*.png there).
cmake --build "$build" --target test_kesta_e2e
"$build/tests/test_kesta_e2e" \
  --gtest_filter='Cases/KestaStartUp.ReachesTheHomeScreen/TrypanBlueNewLog:Kesta.NoCameraRestartRebootsWithStatusTwo:Kesta.PowerOffExitsWithStatusOne'
# The count end to end: live view, result list, histogram, tagged image, navigator (count-*.png).
cmake --build "$build" --target test_count_e2e
"$build/tests/test_count_e2e" --gtest_filter='CountE2e.HomeCountResultsLogNextCountHome'
echo "screenshots in $out"
