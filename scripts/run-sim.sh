#!/usr/bin/env bash
# Starts kesta (or lensbench) on the simulated instrument: installs what is missing, builds,
# lays out a simulated instrument root (settings, calibration files, a USB
# stick folder) and runs the program in it. Without a display it runs under
# Xvfb and says so.
#
# Usage: scripts/run-sim.sh [--root DIR] [--fresh] [--no-build] [--lensbench]
#   --root DIR   the instrument root (default $KESTA_ROOT, else ~/.kesta-sim)
#   --fresh      lay the root out anew (removes what the last run left)
#   --no-build   skip installing and building
#   --lensbench  run lensbench in place of kesta (the same root; EXIT ends it)
# The stick is plugged while <root>/sim/usb-stick exists: rm it to pull the
# stick, touch it to plug it again.
# To quit kesta: POWER on the home screen, then OK (exit status 1), or Ctrl+C here;
# lensbench: EXIT. When kesta ends the script prints its exit status and what it means.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTA_BUILD_DIR:-$top/build}
root=${KESTA_ROOT:-}
[ -n "$root" ] || [ -z "${HOME:-}" ] || root=$HOME/.kesta-sim
fresh=0
do_build=1
program=app/kesta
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

# The main settings file (only when there is none: the program keeps its own changes).
ini=$root/root/Kesta/Kesta.ini
if [ ! -f "$ini" ]; then
  cat > "$ini" <<'INI'
[Current Version]
Version=1.0.0

[Serial Number]
Number=SIM-0001

[Volume Factor]
Factor=0.000495

[Volume Offset]
Offset=1

[Lens Magnification]
Magnification=1.41

[Pixel Size Offset]
Offset=1

[Counting Option]
Option=0

[Auto exposure]
On=yes

[Liquid Lens Center Position]
Value=1500

[Liquid Lens Center Position2]
Value=1500

[Protocol Name]
Name=DEFAULT
INI
fi

# Calibration registers that suit the simulated sensor: exposure 0x07D0 in
# [VGA] and [1280], 0x01F4 in [5M], no gain, white balance x1.
for name in CUS BFN BFB; do
  cal=$root/root/Kesta/Calibration_$name.ini
  [ -f "$cal" ] && continue
  for section in VGA:07:D0 1280:07:D0 5M:01:F4; do
    IFS=: read -r s hi lo <<<"$section"
    printf '[%s]\n0x3501=0x%s\n0x3502=0x%s\n0x350A=0x00\n0x350B=0x00\n' "$s" "$hi" "$lo"
    printf '0x3400=0x04\n0x3401=0x00\n0x3402=0x04\n0x3403=0x00\n0x3404=0x04\n0x3405=0x00\n\n'
  done > "$cal"
done

# The USB stick: a folder, plugged while the control file exists.
[ -e "$root/sim/usb-stick" ] || printf 'folder=%s\n' "$root/sim/stick" > "$root/sim/usb-stick"

export KESTA_PLATFORM=sim
export KESTA_ROOT=$root
echo "simulated instrument root: $root"
if [ "$program" = app/kesta ]; then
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
