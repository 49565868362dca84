#!/usr/bin/env bash
# Counts in a row on the simulated instrument: kesta under its own Xvfb, driven by xdotool
# (COUNT, wait for the log record, NEXT COUNT). Prints resident memory, threads and open file
# descriptors of the process after count 20 and after the last count, both taken at the same
# point of a count's round (back in the live view, whose thread is then running).
#
# Usage: bench/count_memory.sh [--saves] [--heaptrack FILE] [build folder] [counts]
#   (default build/, 200 counts)
#   --saves          every tenth count is saved with all three outputs (tagged and raw TIFF, PDF)
#                    to the simulated stick, and the review screen is opened and closed; the
#                    figures are then also printed after the first save
#   --heaptrack FILE run kesta under heaptrack (Debian package `heaptrack`), trace in FILE
#                    (heaptrack_print FILE reads it; the figures then include heaptrack's own)
# COUNT_MEMORY_DETAIL=1 in the environment also lists the threads by name, the descriptors by
# what they are open on and the kinds of resident memory; COUNT_MEMORY_TRIM=1 (needs gdb) then
# has the C library give back what it holds freed (malloc_trim) and samples once more.
set -euo pipefail
saves=0
heaptrack_out=
while [ $# -gt 0 ]; do
  case "$1" in
    --saves) saves=1; shift ;;
    --heaptrack) heaptrack_out=$2; shift 2 ;;
    *) break ;;
  esac
done
# Under a display of its own.
if [ -z "${COUNT_MEMORY_INNER:-}" ]; then
  args=()
  [ "$saves" = 1 ] && args+=(--saves)
  [ -n "$heaptrack_out" ] && args+=(--heaptrack "$(realpath -m "$heaptrack_out")")
  exec xvfb-run -a -s "-screen 0 800x480x24" env COUNT_MEMORY_INNER=1 bash "$0" "${args[@]}" "$@"
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${KESTA_BUILD_DIR:-$top/build}}
build=$(cd "$build" && pwd)
counts=${2:-200}
root=$(mktemp -d)
mkdir -p "$root/root/Tovi" "$root/etc/logrotate.d" "$root/sim/stick"
# The root as an instrument is installed (settings, protocols, calibration files).
cp -R "$top/sim/install/." "$root/"
[ "$saves" = 1 ] && touch "$root/sim/usb-stick"   # the stick is plugged from the start
log="$root/root/Kesta/Kesta_CountingResult.csv"
stick="$root/sim/stick"

launcher=()
if [ -n "$heaptrack_out" ]; then
  command -v heaptrack >/dev/null || { echo "heaptrack is not installed (apt-get install heaptrack)" >&2; exit 1; }
  launcher=(heaptrack -o "${heaptrack_out%.zst}")
fi
( cd "$root/root/Kesta" && KESTA_PLATFORM=sim KESTA_ROOT="$root" KESTA_SIM_SPEED=20 QT_QPA_PLATFORM=xcb \
    exec "${launcher[@]}" "$build/kesta/kesta" >/dev/null 2>&1 ) &
runner=$!
cleanup() {
  [ -n "${kesta:-}" ] && kill "$kesta" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
# The program's own process (under heaptrack it is heaptrack's child).
kesta=
for _ in $(seq 1 100); do
  kesta=$(pgrep -n -P "$runner" -x kesta || true)
  [ -z "$kesta" ] && [ -d "/proc/$runner" ] && [ "$(cat /proc/$runner/comm)" = kesta ] && kesta=$runner
  [ -z "$kesta" ] && for c in $(pgrep -P "$runner" || true); do
    k=$(pgrep -n -P "$c" -x kesta || true); [ -n "$k" ] && kesta=$k
  done
  [ -n "$kesta" ] && break
  sleep 0.1
done
[ -n "$kesta" ] || { echo "kesta did not start" >&2; exit 1; }

records() { [ -f "$log" ] && echo $(( $(wc -l < "$log") )) || echo 0; }   # header + records - 1 (no final LF)
sample() {
  local rss threads fds
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$kesta/status")
  threads=$(ls "/proc/$kesta/task" | wc -l)
  fds=$(ls "/proc/$kesta/fd" | wc -l)
  echo "$1: rss ${rss} kB, threads ${threads}, fds ${fds}"
  if [ -n "${COUNT_MEMORY_DETAIL:-}" ]; then   # which threads and descriptors
    echo "  threads: $(cat /proc/$kesta/task/*/comm | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
    echo "  fds: $(for f in /proc/$kesta/fd/*; do readlink "$f"; done | sed 's/[0-9]\+/N/g' | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
    echo "  resident: $(awk '/^(Anonymous|Rss|Shared_Clean|Private_Clean):/ {printf "%s %s kB; ", $1, $2}' /proc/$kesta/smaps_rollup)"
  fi
}
click() { xdotool mousemove "$1" "$2" click 1; }
outputs() { find "$stick" -type f \( -name '*_TAG.tif' -o -name '*_RAW.tif' -o -name '*.pdf' \) | wc -l; }

# One save of all three outputs under the name "A" (the folders become A, A (1), ...), then back.
save_all() {
  local before
  before=$(outputs)
  click 100 439; sleep 1.5                              # SAVE/PRINT
  click 300 41; click 499 41; click 698 41; sleep 0.3   # tagged, raw, report on
  click 37 311; sleep 0.3                               # key A
  click 726 344                                         # save key
  for _ in $(seq 1 600); do [ "$(outputs)" -ge $((before + 3)) ] && break; sleep 0.1; done
  sleep 1.5
  click 100 40; sleep 1                                 # BACK
}
# Home screen, review (the searching popup, the stick's folder list, the first folder), home again.
review() {
  click 100 40; sleep 1.5                               # count screen HOME
  click 300 284; sleep 3                                # home PREVIOUS COUNTS
  click 330 139; sleep 1.5                              # first folder of the list
  click 100 40; sleep 1.5                               # review HOME
  click 100 284; sleep 4                                # home COUNT: live view again
}

for _ in $(seq 1 300); do xdotool search --onlyvisible --name '^HomeDlg$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 2
click 100 284   # home COUNT
sleep 4
for i in $(seq 1 "$counts"); do
  before=$(records)
  click 101 120   # COUNT
  for _ in $(seq 1 1200); do [ "$(records)" -gt "$before" ] && break; sleep 0.1; done
  sleep 1.5
  if [ "$saves" = 1 ] && [ $((i % 10)) -eq 0 ]; then
    save_all
    review
  else
    click 101 120   # NEXT COUNT
    sleep 2.5
  fi
  [ "$saves" = 1 ] && [ "$i" -eq 10 ] && sample "after count 10 (the first save)"
  [ "$i" -eq 20 ] && sample "after count 20"
done
[ -n "${COUNT_MEMORY_SHOT:-}" ] && import -window root "$COUNT_MEMORY_SHOT"
sample "after count $counts"
if [ -n "${COUNT_MEMORY_TRIM:-}" ]; then   # what the C library holds freed but not given back
  gdb -p "$kesta" -batch -ex 'call (int)malloc_trim(0)' >/dev/null 2>&1 || echo "gdb could not attach"
  sample "after malloc_trim(0)"
fi
echo "records in the log: $(records)"
[ "$saves" = 1 ] && echo "outputs on the stick: $(outputs)"
if [ -n "$heaptrack_out" ]; then
  kill "$kesta"; wait "$runner" 2>/dev/null || true
  echo "heaptrack trace: $(ls "${heaptrack_out%.zst}"* 2>/dev/null | head -1)"
fi
