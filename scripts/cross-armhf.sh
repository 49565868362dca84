#!/usr/bin/env bash
# Cross-builds kesta, lensbench, every test and benchmark for the instrument's
# board (32-bit ARM, Debian armhf) into build-armhf/ (or $KESTA_ARMHF_BUILD_DIR).
#
#   bash scripts/cross-armhf.sh [--qemu-tests] [--baseline] [--help]
#
# Our own code is built for the board's Cortex-A7 (NEON, VFPv4, hard float);
# --baseline builds it for Debian's armhf baseline (ARMv7, VFPv3-D16) instead.
# Debian's libraries are used as they are either way.
#
# The armhf libraries come from Debian's armhf packages, unpacked into a sysroot
# outside the checkout ($KESTA_ARMHF_CACHE, default ~/.cache/kesta-armhf), made
# once and reused. A private apt (its own sources, lists, cache and an empty
# package status) fetches them and dpkg-deb unpacks them: nothing of them enters
# the machine's own dpkg, where an armhf -dev package would replace the amd64 one
# the normal build uses (libopencv-dev:armhf removes libopencv-dev:amd64). The
# machine itself gets only the cross compilers and qemu-user.
#
# Tools that run during the build (picgen) are built for the build machine first,
# in build-armhf/host-tools. --qemu-tests then runs, under qemu-arm, the test
# programs that start no child process: under qemu-user 7.2 none starts.
#
# Exit status 3: the armhf packages could not be fetched (no sysroot was made).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTA_ARMHF_BUILD_DIR:-$top/build-armhf}
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache=${KESTA_ARMHF_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/kesta-armhf}
sysroot=$cache/sysroot
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
usage() {
  cat <<EOF
usage: $0 [--qemu-tests] [--baseline] [--help]

Cross-builds kesta, lensbench, every test and benchmark for the instrument's
32-bit ARM board (Debian armhf) into $build.

  --qemu-tests  then runs the test programs that qemu-arm can (as a Cortex-A7),
                and checks that kesta-scene writes the same image as on this machine
  --baseline    builds our code for Debian's armhf baseline (ARMv7, VFPv3-D16)
                instead of the board's Cortex-A7 (NEON, VFPv4, hard float)
  --help        this text

Environment:
  CMAKE_BUILD_PARALLEL_LEVEL  jobs of the build and of the qemu tests
                              (default: nproc, here $(nproc))
  KESTA_ARMHF_BUILD_DIR       build folder (default <checkout>/build-armhf)
  KESTA_ARMHF_CACHE           where the armhf sysroot is made once and kept
                              (default \$XDG_CACHE_HOME/kesta-armhf or ~/.cache/kesta-armhf)
  KESTA_ARMHF_SOURCES         an apt sources file to fetch the armhf packages
                              from (default: this machine's Debian sources)

Exit status 3: the armhf packages could not be fetched (no sysroot was made).
EOF
}
qemu_tests=0
cpu=cortex-a7
for a in "$@"; do
  case $a in
    --qemu-tests) qemu_tests=1 ;;
    --baseline) cpu=baseline ;;
    --help|-h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

# The armhf counterparts of the -dev packages in install-deps.sh, and libc's.
SYSROOT_PACKAGES=(
  libc6-dev
  qtbase5-dev
  libopencv-dev
  libtiff-dev libhpdf-dev
  libv4l-dev libswscale-dev
  libxss-dev libxext-dev libx11-dev
  libinih-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

# The machine's own package set, compared at the end: only the cross compilers
# and qemu-user (and what they need) may come in, nothing may go.
installed() { dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' | sort; }
before=$(installed)

# The native packages (cmake, the build machine's Qt tools for moc/rcc/uic and
# picgen), the cross compilers and qemu-user.
"$top/scripts/install-deps.sh"
"$top/scripts/install-deps.sh" crossbuild-essential-armhf qemu-user

make_sysroot() {
  local apt=$cache/apt
  rm -rf "$apt" "$sysroot"
  mkdir -p "$apt/etc/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" \
    "$apt/dpkg" "$sysroot/usr/bin" "$sysroot/usr/sbin" "$sysroot/usr/lib"
  : >"$apt/dpkg/status"
  # The machine's own Debian sources, read for armhf only.
  if [ -n "${KESTA_ARMHF_SOURCES:-}" ]; then
    cp "$KESTA_ARMHF_SOURCES" "$apt/etc/sources.list.d/"
  else
    [ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$apt/etc/sources.list"
    cp /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources "$apt/etc/sources.list.d/" 2>/dev/null || true
  fi
  local opts=(
    -o Dir::Etc::SourceList="$apt/etc/sources.list"
    -o Dir::Etc::SourceParts="$apt/etc/sources.list.d"
    -o Dir::State="$apt/state"
    -o Dir::State::status="$apt/dpkg/status"
    -o Dir::Cache="$apt/cache"
    -o APT::Architecture=armhf
    -o APT::Architectures::=armhf
    -o Acquire::Languages=none
  )
  # As root apt downloads as _apt, who may not enter a cache folder under /root.
  [ "$(id -u)" -ne 0 ] || opts+=(-o APT::Sandbox::User=root)
  echo "cross-armhf: fetching the armhf packages into $apt"
  if ! apt-get "${opts[@]}" -qq update ||
     ! apt-get "${opts[@]}" -qq -y --no-install-recommends install --download-only "${SYSROOT_PACKAGES[@]}"; then
    echo "cross-armhf: the armhf packages could not be fetched" >&2
    exit 3
  fi
  local debs=("$apt"/cache/archives/*.deb)
  echo "cross-armhf: unpacking ${#debs[@]} packages into $sysroot"
  # Debian 12 is merged-/usr: /lib, /bin and /sbin are links into /usr.
  ln -s usr/bin "$sysroot/bin"
  ln -s usr/sbin "$sysroot/sbin"
  ln -s usr/lib "$sysroot/lib"
  local deb
  for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$sysroot"
  done
  # Links that name an absolute path (libz.so -> /lib/...) would reach the build
  # machine's files: point them inside the sysroot.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done < <(find "$sysroot" -type l -lname '/*' -print0)
  # libblas3 and liblapack3 place these links through update-alternatives in
  # their install scripts, which unpacking does not run.
  local lib=$sysroot/usr/lib/arm-linux-gnueabihf
  ln -sfn blas/libblas.so.3 "$lib/libblas.so.3"
  ln -sfn lapack/liblapack.so.3 "$lib/liblapack.so.3"
  # moc, rcc and uic run during the build: the build machine's (same Qt 5.15).
  local tool
  for tool in moc rcc uic; do
    ln -sfn "/usr/lib/qt5/bin/$tool" "$sysroot/usr/lib/qt5/bin/$tool"
  done
  printf '%s\n' "${SYSROOT_PACKAGES[@]}" >"$sysroot/.kesta-packages"
}

if ! [ -f "$sysroot/.kesta-packages" ] ||
   [ "$(cat "$sysroot/.kesta-packages")" != "$(printf '%s\n' "${SYSROOT_PACKAGES[@]}")" ]; then
  make_sysroot
else
  echo "cross-armhf: reusing the sysroot $sysroot"
fi

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# picgen for the build machine, and kesta-scene to compare the slide with.
cmake -S "$top" -B "$build/host-tools" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTA_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build/host-tools" -j"$jobs" --target picgen kesta-scene

# The CPU flags seed the compiler flags when a build folder is first configured
# (armhf-toolchain.cmake): another choice than the folder's configures it anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "KESTA_ARMHF_CPU:STRING=$cpu" "$build/CMakeCache.txt"; then
  echo "cross-armhf: building for $cpu now: configuring $build anew"
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/scripts/armhf-toolchain.cmake" -DKESTA_ARMHF_CPU="$cpu" \
  -DKESTA_ARMHF_SYSROOT="$sysroot" -DKESTA_HOST_PICGEN="$build/host-tools/resources/picgen" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

# The build attributes the compiler records: VFPv4 with NEON for the board, VFPv3-D16
# without NEON for the baseline.
if [ "$cpu" = cortex-a7 ]; then want_fp=VFPv4 want_simd=yes; else want_fp=VFPv3-D16 want_simd=no; fi
for program in kesta/kesta lensbench/lensbench; do
  if ! file -L "$build/$program" | grep -q 'ELF 32-bit LSB .* ARM, EABI5'; then
    echo "cross-armhf: $build/$program is not a 32-bit ARM program: $(file -L "$build/$program")" >&2
    exit 1
  fi
  attributes=$(arm-linux-gnueabihf-readelf -A "$build/$program")
  simd=no
  grep -q 'Tag_Advanced_SIMD_arch: NEON' <<<"$attributes" && simd=yes
  if ! grep -qx "  Tag_FP_arch: $want_fp" <<<"$attributes" || [ "$simd" != "$want_simd" ]; then
    echo "cross-armhf: $build/$program is not built for $cpu (want $want_fp, NEON $want_simd):" >&2
    echo "$attributes" >&2
    exit 1
  fi
done
echo "cross-armhf: built for armhf ($cpu) in $build"
changes=$(diff <(echo "$before") <(installed) | grep '^[<>]' || true)
if [ -z "$changes" ]; then
  echo "cross-armhf: the machine's packages are unchanged"
else
  echo "cross-armhf: the machine's packages changed (< before, > after):"
  echo "$changes"
fi
if dpkg-query -W -f='${Architecture}\n' | grep -qx armhf; then
  echo "cross-armhf: an armhf package is installed in this machine's dpkg" >&2
  exit 1
fi

[ "$qemu_tests" = 1 ] || exit 0
# Without a PID namespace of their own the programs are not run at all: a failed
# child start under qemu-arm would signal every process of the machine.
if ! unshare --map-root-user --pid --fork --kill-child true 2>/dev/null; then
  echo "cross-armhf: qemu-arm tests skipped: this machine gives no PID namespace (unshare failed)"
  exit 0
fi

# The test programs that pass under qemu-arm 7.2. Threads run there; what fails is
# starting a child process (QProcess): the end-to-end tests (kesta or lensbench as
# a child), the checks with outside tools (python3, tiffinfo, pdfinfo, tar) and the
# command runner's own tests. Those are left out, or filtered out of a program.
QEMU_TESTS=(
  test_app_core test_camera test_count_logic test_count_screen test_count_search
  test_devices test_dilution test_engine test_engine_multichannel test_engine_slide
  test_exposure_calibration test_homedlg test_lens_move test_lensbench_cal
  test_lensbench_gui test_lensbench_panel_logic test_lensbench_qc
  test_lensbench_threads test_lzw test_mediamonitor test_protocol
  test_protocol_screens test_resources test_results_logic test_screensaver
  test_setup_logic test_sim_optics test_widgets test_yuyv_bands
  "test_devices_i2c --gtest_filter=-Controller.CommandsAreRecordedAndAnsweredPerProgram"
  "test_lensbench --gtest_filter=LensbenchIni*:LensbenchFiles.*:LensbenchAutofocusSweep.*"
)
logs=$build/qemu-tests
rm -rf "$logs"
mkdir -p "$logs"
# Each program in a PID namespace of its own (see armhf-toolchain.cmake): under
# qemu a QProcess that failed to start is stopped with kill(-1, ...).
# The board's CPU, so an instruction it lacks stops the test here too.
qemu=(unshare --map-root-user --pid --fork --kill-child qemu-arm -cpu cortex-a7 -L "$sysroot")
run_one() {
  local name=$1
  shift
  if QT_QPA_PLATFORM=offscreen timeout -k 10 900 "${qemu[@]}" "$build/tests/$name" "$@" -nocrashhandler \
       >"$logs/$name.log" 2>&1; then
    echo "$name" >>"$logs/passed"
  else
    echo "$name" >>"$logs/failed"
    echo "cross-armhf: $name failed under qemu-arm ($logs/$name.log)" >&2
  fi
}
# kesta-scene promises that the same options give the same image: on the board as
# here, with the same cells drawn and the same count expected. PPM holds the pixels
# as they are, so the files compare byte for byte; the printed lines compare as they
# stand but for the file's name.
same_scene() {
  local log=$logs/kesta-scene-same-image.log
  local options=(--seed 5 --cells 2000 --clumps 20)
  if { "$build/host-tools/sim/tools/kesta-scene" "${options[@]}" -o "$logs/scene-here.ppm" >"$logs/scene-here.txt" &&
       timeout -k 10 900 "${qemu[@]}" "$build/sim/tools/kesta-scene" "${options[@]}" -o "$logs/scene-armhf.ppm" \
         >"$logs/scene-armhf.txt" &&
       cmp "$logs/scene-here.ppm" "$logs/scene-armhf.ppm" &&
       diff <(sed 's#scene-here\.ppm#scene.ppm#g' "$logs/scene-here.txt") \
            <(sed 's#scene-armhf\.ppm#scene.ppm#g' "$logs/scene-armhf.txt"); } >"$log" 2>&1; then
    echo kesta-scene-same-image >>"$logs/passed"
  else
    echo kesta-scene-same-image >>"$logs/failed"
    echo "cross-armhf: kesta-scene with one seed wrote another image under qemu-arm ($log)" >&2
  fi
}
same_scene &
for entry in "${QEMU_TESTS[@]}"; do
  # shellcheck disable=SC2086  # a program and its arguments
  run_one $entry &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait
touch "$logs/passed" "$logs/failed"
passed=$(wc -l <"$logs/passed")
failed=$(wc -l <"$logs/failed")
echo "armhf: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
