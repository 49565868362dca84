#!/usr/bin/env bash
# 200 counts in a row on the simulated instrument: kesta under its own Xvfb, driven by xdotool
# (COUNT, wait for the log record, NEXT COUNT). Prints resident memory, threads and open file
# descriptors of the process after count 20 and after the last count.
# Usage: bench/count_memory.sh [build folder] [counts]   (default build/, 200)
set -euo pipefail
# Under a display of its own.
if [ -z "${COUNT_MEMORY_INNER:-}" ]; then
  exec xvfb-run -a -s "-screen 0 800x480x24" env COUNT_MEMORY_INNER=1 bash "$0" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KESTA_BUILD_DIR:-$top/build}}
build=$(cd "$build" && pwd)
counts=${2:-200}
root=$(mktemp -d)
mkdir -p "$root/root/Tovi" "$root/etc/logrotate.d"
# The root as an instrument is installed (settings, protocols, calibration files).
cp -R "$top/sim/install/." "$root/"
log="$root/root/Kesta/Kesta_CountingResult.csv"

( cd "$root/root/Kesta" && KESTA_PLATFORM=sim KESTA_ROOT="$root" KESTA_SIM_SPEED=20 QT_QPA_PLATFORM=xcb \
    exec "$build/kesta/kesta" >/dev/null 2>&1 ) &
kesta=$!
cleanup() { kill "$kesta" 2>/dev/null || true; rm -rf "$root"; }
trap cleanup EXIT

records() { [ -f "$log" ] && echo $(( $(wc -l < "$log") )) || echo 0; }   # header + records - 1 (no final LF)
sample() {
  local rss threads fds
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$kesta/status")
  threads=$(ls "/proc/$kesta/task" | wc -l)
  fds=$(ls "/proc/$kesta/fd" | wc -l)
  echo "after count $1: rss ${rss} kB, threads ${threads}, fds ${fds}"
}

for _ in $(seq 1 300); do xdotool search --onlyvisible --name '^HomeDlg$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 2
xdotool mousemove 100 284 click 1   # home COUNT
sleep 4
for i in $(seq 1 "$counts"); do
  before=$(records)
  xdotool mousemove 101 120 click 1   # COUNT
  for _ in $(seq 1 1200); do [ "$(records)" -gt "$before" ] && break; sleep 0.1; done
  sleep 1.5
  [ "$i" -eq 20 ] && sample 20
  xdotool mousemove 101 120 click 1   # NEXT COUNT
  sleep 2.5
done
[ -n "${COUNT_MEMORY_SHOT:-}" ] && import -window root "$COUNT_MEMORY_SHOT"
sample "$counts"
echo "records in the log: $(records)"
