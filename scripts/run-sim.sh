#!/usr/bin/env bash
# Starts kesta (or lensbench) on the simulated instrument: installs what is missing, builds,
# lays out a simulated instrument root and runs the program in it. Without a display it runs
# under Xvfb, where nothing can be seen: add --vnc to see and use it with a VNC viewer.
#
# Usage: scripts/run-sim.sh [--root DIR] [--fresh] [--no-build] [--lensbench] [--vnc [--vnc-port N]]
#   --root DIR    the instrument root (default $KESTA_ROOT, else ~/.kesta-sim)
#   --fresh       lay the root out anew (removes what the last run left)
#   --no-build    skip installing and building
#   --lensbench   run lensbench in place of kesta (the same root; EXIT ends it)
#   --vnc         run the program on an X display of its own (Xvfb, 800x480) and serve that
#                 display to VNC viewers on localhost (x11vnc), on port 5900 or the first free
#                 one after it; the address is printed. The mouse is the finger on the touch
#                 screen. From another machine: ssh -L 5900:localhost:5900 <this machine>.
#                 Xvfb and x11vnc end with the program.
#   --vnc-port N  serve on port N (implies --vnc)
#
# The root starts as an instrument is installed (sim/install: settings, the DEFAULT and
# PBMC protocols, calibration files); files already there are kept. In it:
#   <root>/root/Kesta/Kesta_CountingResult.csv  the results log, one record per count
#   <root>/sim/usb-stick   the stick is plugged while this file exists: rm it to pull the stick,
#                          touch it to plug it again; a new root starts with the stick plugged,
#                          later starts leave it as it is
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
#   KESTA_XVFB_NUM=N       with --vnc: the X display number (default the first free from 99)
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
vnc=0
vnc_port=
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --fresh) fresh=1; shift ;;
    --no-build) do_build=0; shift ;;
    --lensbench) program=lensbench/lensbench; shift ;;
    --vnc) vnc=1; shift ;;
    --vnc-port)
      [ $# -ge 2 ] || { echo "--vnc-port wants a port number" >&2; exit 64; }
      vnc=1; vnc_port=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 64 ;;
  esac
done
case "$root" in
  "") echo "no instrument root: HOME is not set; give --root DIR or KESTA_ROOT" >&2; exit 64 ;;
  /) echo "refusing to use '/' as the simulated instrument root" >&2; exit 64 ;;
esac
if [ -n "$vnc_port" ] && ! { [[ "$vnc_port" =~ ^[0-9]+$ ]] && [ "$vnc_port" -ge 1 ] && [ "$vnc_port" -le 65535 ]; }; then
  echo "--vnc-port wants a port number from 1 to 65535, not '$vnc_port'" >&2; exit 64
fi
if [ "$vnc" -eq 1 ] && [ -n "${KESTA_XVFB_NUM:-}" ] && ! [[ "$KESTA_XVFB_NUM" =~ ^[0-9]+$ ]]; then
  echo "KESTA_XVFB_NUM wants an X display number, not '$KESTA_XVFB_NUM'" >&2; exit 64
fi

# --vnc: the program on an X display of its own, served to VNC viewers on localhost. Xvfb and
# x11vnc are this script's children, ended by their process ids when the program ends (or this
# script is stopped, or they could not be started); every wait for them is bounded.
vnc_dir=
xvfb_pid=
vnc_pid=
program_pid=
stop_pid() {  # stop_pid PID: TERM, up to 5 s, then KILL
  local pid=$1 i
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
vnc_cleanup() {
  stop_pid "$program_pid"
  stop_pid "$vnc_pid"
  stop_pid "$xvfb_pid"
  program_pid= vnc_pid= xvfb_pid=
  [ -z "$vnc_dir" ] || rm -rf -- "$vnc_dir"
  vnc_dir=
}
# Starts Xvfb on display $1; true when the server that holds the display's lock file is the one
# started here and takes connections (a number in use makes Xvfb exit, and its socket would
# answer for the other server).
start_xvfb() {
  local n=$1 i
  [ -e "/tmp/.X$n-lock" ] && return 1
  Xvfb ":$n" -screen 0 800x480x24 -nolisten tcp -noreset >"$vnc_dir/Xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 200; i++)); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    if [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$xvfb_pid" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  stop_pid "$xvfb_pid"
  xvfb_pid=
  return 1
}
run_with_vnc() {
  vnc_dir=$(mktemp -d "${TMPDIR:-/tmp}/kesta-vnc.XXXXXX")
  trap vnc_cleanup EXIT
  trap 'vnc_cleanup; exit 130' INT
  trap 'vnc_cleanup; exit 143' TERM
  local n first=99 last=198 i port
  if [ -n "${KESTA_XVFB_NUM:-}" ]; then first=$KESTA_XVFB_NUM last=$KESTA_XVFB_NUM; fi
  for ((n = first; n <= last; n++)); do
    start_xvfb "$n" && break
  done
  if [ -z "$xvfb_pid" ]; then
    echo "could not start Xvfb on a free display (tried :$first to :$last)" >&2
    tail -n 5 "$vnc_dir/Xvfb.log" >&2 2>/dev/null || true
    exit 1
  fi
  local where=(-autoport 5900)
  [ -z "$vnc_port" ] || where=(-rfbport "$vnc_port")
  # -localhost: viewers on this machine only (-noipv6: on 127.0.0.1 alone, so that a port taken
  # there fails rather than leaving the server on ::1 only); -forever -shared: viewers come and
  # go, several at once; -cursor arrow: the programs hide the pointer (a touch screen), a viewer
  # needs one.
  x11vnc -display ":$n" -localhost -noipv6 "${where[@]}" -forever -shared -nopw -norc -quiet -cursor arrow \
    >"$vnc_dir/x11vnc.out" 2>"$vnc_dir/x11vnc.log" &
  vnc_pid=$!
  port=
  for ((i = 0; i < 300; i++)); do
    port=$(sed -n 's/^PORT=\([0-9][0-9]*\)$/\1/p' "$vnc_dir/x11vnc.out" 2>/dev/null | head -n 1)
    [ -z "$port" ] && kill -0 "$vnc_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    if [ -n "$vnc_port" ]; then
      echo "x11vnc could not serve display :$n on port $vnc_port (in use?)" >&2
    else
      echo "x11vnc did not start serving display :$n" >&2
    fi
    tail -n 5 "$vnc_dir/x11vnc.log" >&2 2>/dev/null || true
    exit 1
  fi
  echo "${program##*/} runs on X display :$n (Xvfb, 800x480), served over VNC on localhost port $port"
  if [ "$port" -ge 5900 ] && [ "$port" -lt 6000 ]; then
    echo "VNC: localhost:$port (in a viewer: localhost::$port or localhost:$((port - 5900)))"
  else
    echo "VNC: localhost:$port (in a viewer: localhost::$port)"
  fi
  DISPLAY=":$n" "$kesta" &
  program_pid=$!
  local rc=0
  wait "$program_pid" || rc=$?
  program_pid=
  vnc_cleanup
  trap - EXIT INT TERM
  return "$rc"
}

if [ "$do_build" -eq 1 ]; then
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh"
fi
kesta=$build/$program
[ -x "$kesta" ] || { echo "no $kesta: build first" >&2; exit 1; }
if [ "$vnc" -eq 1 ]; then
  for tool in Xvfb x11vnc xdpyinfo; do
    command -v "$tool" >/dev/null 2>&1 ||
      { echo "--vnc needs $tool: run scripts/install-deps.sh (or leave out --no-build)" >&2; exit 1; }
  done
fi

[ "$fresh" -eq 1 ] && rm -rf -- "$root"
new_root=0
[ -d "$root/root/Kesta" ] || new_root=1
mkdir -p "$root/root/Kesta" "$root/root/Tovi" "$root/etc/logrotate.d" "$root/mnt" \
         "$root/dev/disk/by-uuid" "$root/sim/stick" "$root/var/log"
[ -f "$root/etc/mtab" ] || : > "$root/etc/mtab"
root=$(cd "$root" && pwd)  # the program runs in a folder below it

# What an instrument is installed with; a file already there is the program's own (kept).
(cd "$top/sim/install" && find . -type f) | while read -r f; do
  [ -e "$root/$f" ] || { mkdir -p "$(dirname "$root/$f")" && cp "$top/sim/install/$f" "$root/$f"; }
done

# The USB stick: a folder, plugged while the control file exists; plugged in a new root, and
# left as the user left it (pulled or plugged) in a root used before.
[ "$new_root" -eq 0 ] || printf 'folder=%s\n' "$root/sim/stick" > "$root/sim/usb-stick"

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
if [ "$vnc" -eq 1 ]; then
  run_with_vnc || status=$?
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: running ${program##*/} under Xvfb (800x480); the window is not visible (--vnc shows it)"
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
