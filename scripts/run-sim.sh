#!/usr/bin/env bash
# Starts kesta (or lensbench) on the simulated instrument: installs what is missing, builds,
# lays out a simulated instrument root and runs the program in it. Without a display it runs
# under Xvfb and says so.
#
# Usage: scripts/run-sim.sh [--root DIR] [--fresh] [--no-build] [--lensbench]
#   --root DIR   the instrument root (default $KESTA_ROOT, else ~/.kesta-sim)
#   --fresh      lay the root out anew (removes what the last run left)
#   --no-build   skip installing and building
#   --lensbench  run lensbench in place of kesta (the same root; EXIT ends it)
#
# The root starts as an instrument is installed (sim/install: settings, the DEFAULT and
# PBMC protocols, calibration files); files already there are kept. In it:
#   <root>/root/Kesta/Kesta_CountingResult.csv  the results log, one record per count
#   <root>/sim/usb-stick   the stick is plugged while this file exists (rm: pulled)
#   <root>/sim/stick/      the stick's files: SAVE puts each sample in a folder here
#   <root>/sim/printer.txt what PRINT printed (the simulated receipt printer's paper)
# Settings from the environment:
#   KESTA_SIM_SCENE=FILE   the slide the camera sees: an image of 2592x1944 pixels (other
#                          sizes are stretched to it, with a note); scripts/make-scene.sh
#                          makes one of known content. Default: a synthetic slide.
#   KESTA_SIM_FAULTS=a,b   fault switches, e.g. printer-no-paper,lens-slow; the list is in
#                          sim/README.md (an unknown name prints it)
#   KESTA_SIM_SPEED=N      hardware waits (lens, sensor, retries) N times shorter (default 1)
#   KESTA_BUILD_DIR=DIR    the build folder (default build/ of this checkout)
# To quit kesta: POWER on the home screen, then OK (exit status 1), or Ctrl+C here;
# lensbench: EXIT. When kesta ends the script prints its exit status and what it means.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTA_BUILD_DIR:-$top/build}
root=${KESTA_ROOT:-}
[ -n "$root" ] || [ -z "${HOME:-}" ] || root=$HOME/.kesta-sim
fresh=0
do_build=1
program=kesta/kesta
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --no-build) do_build=0; shift ;;
    --lensbench) program=lensbench/lensbench; shift ;;
    -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 64 ;;
  esac
done
case "$root" in
  "") echo "no instrument root: HOME is not set; give --root DIR or KESTA_ROOT" >&2; exit 64 ;;
  /) echo "refusing to use '/' as the simulated instrument root" >&2; exit 64 ;;
esac

if [ "$do_build" -eq 1 ]; then
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh"
fi
kesta=$build/$program
[ -x "$kesta" ] || { echo "no $kesta: build first" >&2; exit 1; }

[ "$fresh" -eq 1 ] && rm -rf -- "$root"
mkdir -p "$root/root/Kesta" "$root/root/Tovi" "$root/etc/logrotate.d" "$root/mnt" \
         "$root/dev/disk/by-uuid" "$root/sim/stick" "$root/var/log"
[ -f "$root/etc/mtab" ] || : > "$root/etc/mtab"
root=$(cd "$root" && pwd)  # the program runs in a folder below it

# What an instrument is installed with; a file already there is the program's own (kept).
(cd "$top/sim/install" && find . -type f) | while read -r f; do
  [ -e "$root/$f" ] || { mkdir -p "$(dirname "$root/$f")" && cp "$top/sim/install/$f" "$root/$f"; }
done

# The USB stick: a folder, plugged while the control file exists.
[ -e "$root/sim/usb-stick" ] || printf 'folder=%s\n' "$root/sim/stick" > "$root/sim/usb-stick"

# The program runs in the application directory: a scene named from here must still be found.
if [ -n "${KESTA_SIM_SCENE:-}" ] && [ "${KESTA_SIM_SCENE#/}" = "$KESTA_SIM_SCENE" ]; then
  export KESTA_SIM_SCENE=$PWD/$KESTA_SIM_SCENE
fi
export KESTA_PLATFORM=sim
export KESTA_ROOT=$root
echo "simulated instrument root: $root"
if [ "$program" = kesta/kesta ]; then
  echo "to quit: POWER on the home screen, then OK (or Ctrl+C here)"
else
  echo "to quit: EXIT (or Ctrl+C here)"
fi
cd "$root/root/Kesta"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running ${program##*/} under Xvfb (800x480); the window is not visible"
  xvfb-run -a -s "-screen 0 800x480x24" "$kesta" || status=$?
else
  "$kesta" || status=$?
fi
# What the launcher on the instrument would do with the status.
case "$status" in
  1) meaning="power off" ;;
  2) meaning="reboot" ;;
  4) meaning="orderly exit towards the launcher (the shell)" ;;
  9) meaning="the demo program was copied into the application directory" ;;
  *) meaning="not a status of kesta (killed or crashed?)" ;;
esac
echo "${program##*/} ended with exit status $status: $meaning"
exit "$status"
