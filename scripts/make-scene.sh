#!/usr/bin/env bash
# Writes a synthetic counting slide of known content as a 2592x1944 image for the simulated
# instrument's camera, and prints the cells drawn and what a count with each installed protocol
# (DEFAULT, PBMC) should report (total, live, dead, viability). Builds the command first when it
# is missing.
#
# Usage: scripts/make-scene.sh [-o FILE] [--cells N] [--viability PERCENT] [--size MIN-MAX]
#                              [--clumps PERCENT] [--debris N] [--seed N]     (--help: all)
# Then count it:  KESTA_SIM_SCENE=$PWD/scene.png bash scripts/run-sim.sh
#                 and COUNT on the home screen, then COUNT.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTA_BUILD_DIR:-$top/build}
tool=$build/sim/tools/kesta-scene
if [ ! -x "$tool" ]; then
  [ -f "$build/build.ninja" ] || "$top/scripts/build.sh"
  cmake --build "$build" --target kesta-scene >&2
fi
# The command names itself (--help, messages) by this script's name.
exec -a "$0" "$tool" "$@"
