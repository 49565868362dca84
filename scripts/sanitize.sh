#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UBSan into build-asan/ (or
# $KESTA_ASAN_BUILD_DIR) and runs it. Not part of CI: slow, and meant for a run
# by hand after changes to memory handling or threads.
#   scripts/sanitize.sh [ctest arguments, e.g. -R test_io_files]
# Leak reports of system libraries (libdbus, Qt's offscreen plugin, fontconfig)
# are suppressed by tests/lsan.supp; any report with a frame of ours fails the test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTA_ASAN_BUILD_DIR:-$top/build-asan}
jobs=${KESTA_JOBS:-6}
# Full stacks in the leak reports (system libraries are built without frame
# pointers), so the suppressions can match the library that allocated.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$top/tests/ubsan.supp"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTA_SANITIZE=ON -DKESTA_BENCH=OFF \
  "${launcher[@]}" >/dev/null
# The build runs the picture generator, an instrumented program as well.
cmake --build "$build" -j"$jobs"
cd "$build"
ctest -j"$jobs" --timeout 1800 --output-on-failure "$@"
