#!/usr/bin/env bash
# Measures the launcher against its yardsticks and prints one table row per figure (min /
# median / max over several runs, the launcher and its yardstick alternating). Run on demand;
# it takes a few minutes (--quick: about one). Builds the launcher and the benchmark programs in
# build/ (or $BUILD_DIR) and runs them under an Xvfb of its own and SDL's dummy video driver.
# Usage: scripts/bench.sh [--quick] [--runs N] [--only ROW,...] [--keep] (rows: first, idle, flood, mods,
# settings, releases, trial, pages, resize, change, runstart, latency, download)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$BUILD_DIR" -j "$(nproc)" --target varnhollow-launcher bench_bare_window bench_frame_probe bench_download bench_releases_memory \
    >"$BUILD_DIR/bench-build.log" 2>&1; then
  cat "$BUILD_DIR/bench-build.log" >&2
  exit 1
fi
. scripts/xvfb.sh
start_xvfb 130 160 || { echo "bench: no free X display number" >&2; exit 1; }
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
python3 tests/bench/bench.py --build "$BUILD_DIR" "$@"
