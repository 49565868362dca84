#!/usr/bin/env bash
# scripts/run-sim.sh --vnc on a machine without a display, end to end: on a fresh root and an X
# display number of the test's own, kesta is served over VNC on the port given with --vnc-port,
# on localhost only; the RFB handshake answers, vncsnapshot grabs the home screen, a click sent
# over VNC on COUNT opens the count screen, and POWER, OK (over VNC too) end kesta and with it the
# script, its Xvfb and its x11vnc. lensbench --vnc in the same root takes the first free port from
# 5900 and leaves the USB stick pulled there pulled; stopping the script ends lensbench, Xvfb and
# x11vnc. "Gone" is checked by the process ids the script
# started. Every wait is bounded; nothing waits a fixed time and hopes.
#
# Environment: KESTA_BUILD_DIR, the build folder with kesta and lensbench (CTest sets it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${KESTA_BUILD_DIR:-$top/build}
for tool in Xvfb x11vnc xdpyinfo vncsnapshot xdotool python3 convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/test-run-sim-vnc.XXXXXX")
script_pid=
cleanup() {
  if [ -n "$script_pid" ] && kill -0 "$script_pid" 2>/dev/null; then
    kill -TERM "$script_pid" 2>/dev/null || true  # the script this test started; it ends its children
    wait "$script_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- run-sim.sh standard output"
  cat "$work/out" 2>/dev/null || true
  echo "--- run-sim.sh standard error"
  cat "$work/err" 2>/dev/null || true
  exit 1
}

# wait_for SECONDS COMMAND...: true as soon as COMMAND succeeds, false after SECONDS.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

x() { DISPLAY=":$display" "$@"; }
visible() { [ -n "$(x xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
# A visible "Dialog" window of the given size (and place): the count screen, a popup.
dialog_shown() {
  local id WINDOW= X= Y= WIDTH= HEIGHT= SCREEN=
  for id in $(x xdotool search --onlyvisible --name '^Dialog$' 2>/dev/null); do
    eval "$(x xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] && { [ -z "${3:-}" ] || { [ "$X" = "$3" ] && [ "$Y" = "$4" ]; }; } &&
      return 0
  done
  return 1
}
count_screen_shown() { dialog_shown 800 480; }
click() { python3 "$here/vnc_client.py" click "$port" "$1" "$2"; }
# The served screen as a PNG, grabbed over VNC.
snapshot() {
  timeout 60 vncsnapshot -quiet -nojpeg -nocursor "localhost::$port" "$work/$1.jpg" >/dev/null 2>&1 &&
    convert "$work/$1.jpg" "$work/$1.png"
}
# pixel_near PNG X Y R G B: the pixel's colour within 16 of R G B in each channel.
pixel_near() {
  local got c
  got=($(convert "$1" -crop "1x1+$2+$3" -depth 8 rgb:- 2>/dev/null | od -An -tu1))
  [ "${#got[@]}" -eq 3 ] || return 1
  for c in 0 1 2; do
    local want=${@:4+c:1}
    [ $((got[c] - want)) -le 16 ] && [ $((want - got[c])) -le 16 ] || return 1
  done
}
started_or_ended() { grep -q '^VNC: localhost:' "$work/out" || ! kill -0 "$script_pid" 2>/dev/null; }
# The pids of the script's children by name, once all three run.
children() {
  xvfb_pid=$(ps -o pid=,comm= --ppid "$script_pid" | awk '$2 == "Xvfb" { print $1 }')
  vnc_pid=$(ps -o pid=,comm= --ppid "$script_pid" | awk '$2 == "x11vnc" { print $1 }')
  program_pid=$(ps -o pid=,comm= --ppid "$script_pid" | awk -v p="$1" '$2 == p { print $1 }')
  [ -n "$xvfb_pid" ] && [ -n "$vnc_pid" ] && [ -n "$program_pid" ]
}
# gone PID NAME: no process PID, or (its number taken again) not NAME.
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cat "/proc/$1/comm" 2>/dev/null)" != "$2" ]; }

# start_sim PROGRAM [own-port]: run-sim.sh --vnc on the test's root (kesta: a fresh one) and a
# display of its own (with own-port: --vnc-port with a port free a moment before), until it prints
# its VNC address; another display and port when the ones tried were taken meanwhile.
start_sim() {
  local name=$1 attempt args
  for attempt in 1 2 3 4 5; do
    [ "$name" != kesta ] || rm -rf -- "$work/root"
    display=$((1000 + RANDOM % 30000))
    args=(--root "$work/root" --no-build --vnc)
    [ "$name" = kesta ] || args+=(--lensbench)
    want_port=
    if [ "${2:-}" = own-port ]; then
      want_port=$(free_port)
      args+=(--vnc-port "$want_port")
    fi
    env -u DISPLAY -u WAYLAND_DISPLAY KESTA_XVFB_NUM="$display" KESTA_SIM_SPEED=20 KESTA_BUILD_DIR="$build" \
      bash "$top/scripts/run-sim.sh" "${args[@]}" >"$work/out" 2>"$work/err" &
    script_pid=$!
    wait_for 120 started_or_ended || fail "no VNC address printed within 120 s"
    if grep -q '^VNC: localhost:' "$work/out"; then
      port=$(sed -n 's/^VNC: localhost:\([0-9]*\) .*/\1/p' "$work/out")
      wait_for 60 children "$name" || fail "the script's Xvfb, x11vnc and $name are not all running"
      return 0
    fi
    wait "$script_pid" || true
    script_pid=
    grep -q 'could not start Xvfb\|could not serve' "$work/err" || fail "run-sim.sh --vnc ended early"
  done
  fail "no free display or port in five tries"
}
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
handshake_and_localhost_only() {
  local version addresses
  version=$(python3 "$here/vnc_client.py" version "$port") || fail "no RFB server on port $port"
  [[ "$version" =~ ^RFB\ 003\.00[0-9]$ ]] || fail "the server on port $port answered '$version'"
  addresses=$(python3 "$here/vnc_client.py" listeners "$port")
  [ -n "$addresses" ] || fail "nothing listens on port $port"
  while read -r a; do
    case "$a" in
      0100007F | 00000000000000000000000001000000) ;;  # 127.0.0.1, ::1
      *) fail "port $port is open on $a, not only on localhost" ;;
    esac
  done <<<"$addresses"
}
ended_whole() {
  gone "$xvfb_pid" Xvfb || fail "Xvfb ($xvfb_pid) still runs"
  gone "$vnc_pid" x11vnc || fail "x11vnc ($vnc_pid) still runs"
  gone "$program_pid" "$1" || fail "$1 ($program_pid) still runs"
  [ ! -e "/tmp/.X$display-lock" ] || fail "display :$display is still taken"
}

no_full_screen_dialog() { ! dialog_shown 800 480; }
home_served() {
  snapshot home || return 1
  # The home screen: COUNT's blue tile below the deep-blue header band.
  pixel_near "$work/home.png" 40 150 28 107 208 && pixel_near "$work/home.png" 400 20 31 78 121
}
count_served() {
  # The count screen: its grey HOME button (enabled) where the home screen has its header band.
  snapshot count && pixel_near "$work/count.png" 100 40 102 114 128
}
script_ended() { ! kill -0 "$script_pid" 2>/dev/null; }

# kesta, on a port of the test's own.
start_sim kesta own-port
[ "$port" = "$want_port" ] || fail "served on port $port, not on the port given ($want_port)"
grep -q "X display :$display " "$work/out" || fail "the display :$display is not named"
handshake_and_localhost_only
[ -e "$work/root/sim/usb-stick" ] || fail "a new root starts without the USB stick plugged"
# The home screen, once the splash (a full-screen dialog) has gone.
wait_for 60 visible '^HomeDlg$' || fail "no home screen within 60 s"
wait_for 30 no_full_screen_dialog || fail "the splash stays"
wait_for 30 home_served || fail "the screen served over VNC is not the home screen"
click 100 284  # COUNT
wait_for 60 count_screen_shown || fail "a click on COUNT over VNC did not open the count screen"
wait_for 60 count_served || fail "the screen served over VNC is not the count screen"
click 100 40  # HOME
wait_for 60 no_full_screen_dialog || fail "HOME did not close the count screen"
click 48 47  # POWER
wait_for 30 dialog_shown 480 299 153 83 || fail "POWER over VNC showed no question"
click 272 318  # OK
wait_for 60 script_ended || fail "run-sim.sh did not end with kesta"
status=0
wait "$script_pid" || status=$?
script_pid=
[ "$status" -eq 1 ] || fail "run-sim.sh ended with $status, not kesta's power-off status 1"
grep -q 'kesta ended with exit status 1: power off' "$work/out" || fail "the ending is not reported"
ended_whole kesta
kesta_port=$port

# lensbench in the same root with the stick pulled, on the first free port from 5900; stopping
# the script ends everything it started.
rm "$work/root/sim/usb-stick"
start_sim lensbench
[ ! -e "$work/root/sim/usb-stick" ] || fail "the pulled USB stick was plugged again at the start"
[ "$port" -ge 5900 ] || fail "served on port $port, below 5900"
handshake_and_localhost_only
wait_for 60 visible '^LensbenchDlg$' || fail "no lensbench window within 60 s"
snapshot lensbench || fail "vncsnapshot could not grab lensbench"
kill -TERM "$script_pid"
wait_for 30 script_ended || fail "run-sim.sh did not end when stopped"
wait "$script_pid" || true
script_pid=
ended_whole lensbench
echo "run-sim.sh --vnc: kesta on port $kesta_port and lensbench on port $port served, driven and ended whole"
