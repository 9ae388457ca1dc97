#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): every target, or only the targets named.
#
#   build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" "${targets[@]}"
