#!/usr/bin/env bash
# Configures and builds the project into build/ (or $KESTA_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTA_BUILD_DIR:-$top/build}
# Compiler cache keyed on paths relative to the tree, so other checkouts share it.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
