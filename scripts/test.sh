#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Tests that open a window get an Xvfb
# display started here; the stand-in servers are started by the tests themselves on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
XVFB_PID=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
# The Windows build of foundation and prepare, its tests under Wine on the same display.
WIN_RC=0
bash scripts/test-windows.sh || WIN_RC=$?
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
exit "$WIN_RC"
