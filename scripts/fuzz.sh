#!/usr/bin/env bash
# Builds the JSON reader's libFuzzer target with clang in build-fuzz/ (or $BUILD_DIR) and runs it.
# Usage: scripts/fuzz.sh [seconds] [extra libFuzzer flags...]   (default 60 seconds)
# The working corpus grows in build-fuzz/corpus/json (seeded from tests/fuzz/seeds/json);
# crash inputs land in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECS=${1:-60}
shift || true
BUILD_DIR=${BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRNHW_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_json
CORPUS="$BUILD_DIR/corpus/json"
mkdir -p "$CORPUS" "$BUILD_DIR/artifacts"
cp -n tests/fuzz/seeds/json/* "$CORPUS"/
exec "$BUILD_DIR/fuzz_json" -max_total_time="$SECS" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict=tests/fuzz/json.dict -artifact_prefix="$BUILD_DIR/artifacts/" \
  "$@" "$CORPUS"
