#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Tests that open a window get an Xvfb
# display started here; the stand-in servers are started by the tests themselves on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
# On demand, not part of CI's run: --sanitize=address,undefined (or address, undefined, thread)
# builds the whole suite with those sanitizers into a build folder of its own and runs it there.
if [[ "${1:-}" == --sanitize=* ]]; then
  SANITIZE=${1#--sanitize=}
  shift
  case ",$SANITIZE," in
    *,address,*thread,*|*,thread,*address,*) echo "address and thread cannot be combined" >&2; exit 2 ;;
  esac
  for s in ${SANITIZE//,/ }; do
    case "$s" in address|undefined|thread) ;; *) echo "unknown sanitizer: $s" >&2; exit 2 ;; esac
  done
  export BUILD_DIR="build-sanitize-${SANITIZE//,/-}"
  # Leaks are not checked by default: the launcher program loses a few bytes at exit inside the
  # GL driver and D-Bus libraries SDL loads (not ours, and the driver is unloaded before the
  # report, so no suppression can name it). ASAN_OPTIONS=detect_leaks=1 checks them anyway.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # Races inside Mesa's software GL driver are suppressed (tests/sanitizers/tsan.supp).
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp}
  bash scripts/install-deps.sh  # quick when nothing is missing
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRNHW_SANITIZE="$SANITIZE" >/dev/null
fi
bash scripts/install-deps.sh
bash scripts/build.sh
# The JSON number test needs a locale with a decimal comma; images without one get it made here.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
BUILD_DIR=${BUILD_DIR:-build}
XVFB_PID=""
if [ -z "${DISPLAY:-}" ]; then
  . scripts/xvfb.sh
  start_xvfb 90 120 || true
fi
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true' EXIT
# The Windows build of foundation and prepare, its tests under Wine on the same display.
WIN_RC=0
bash scripts/test-windows.sh || WIN_RC=$?
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" "$@"
exit "$WIN_RC"
