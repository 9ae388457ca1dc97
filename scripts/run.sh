#!/usr/bin/env bash
# Installs what is missing, builds the program (the tests are test.sh's) and starts the launcher;
# without a display it runs on a hidden Xvfb, and says so.
#
#   run.sh [--fresh] [--no-update] [launcher arguments]
#       the trial: build/trial/ laid out as a launcher root with the stand-in tools, a small
#       extracted game copy and the stand-in releases service (scripts/trial.sh); --fresh
#       starts the trial over, --no-update leaves the releases service out
#   run.sh --root DIR [launcher arguments]    (or VRNHW_ROOT=DIR)
#       the launcher on a real release folder DIR
set -euo pipefail
cd "$(dirname "$0")/.."
root=${VRNHW_ROOT:-}
trial_args=()
launcher_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh | --no-update) trial_args+=("$1") ;;
    --root) root=${2:?--root needs a folder}; shift ;;
    --root=*) root=${1#--root=} ;;
    *) launcher_args+=("$1") ;;
  esac
  shift
done
if [ -n "$root" ] && [ ${#trial_args[@]} -gt 0 ]; then
  echo "run.sh: ${trial_args[*]} belongs to the trial, not to --root" >&2
  exit 2
fi
bash scripts/install-deps.sh --for run
bash scripts/build.sh varnhollow-launcher
BUILD_DIR=${BUILD_DIR:-build}
BIN=$BUILD_DIR/varnhollow-launcher

if [ -n "$root" ]; then
  [ -d "$root" ] || { echo "run.sh: no folder $root" >&2; exit 2; }
  export VRNHW_ROOT
  VRNHW_ROOT=$(realpath "$root")
  cmd=("$BIN" "${launcher_args[@]}")
else
  cmd=(bash scripts/trial.sh --program "$BIN" --dir "$BUILD_DIR/trial" "${trial_args[@]}" -- "${launcher_args[@]}")
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "${cmd[@]}"
fi
# In a session of its own, so that Ctrl+C reaches the launcher (which then closes) and not the
# display under it; the display goes when the launcher has gone.
. scripts/xvfb.sh
XVFB_PID=""
trap '[ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true' EXIT
XVFB_RUN="setsid" start_xvfb 100 199 || { echo "run.sh: no display, and no Xvfb could be started; set DISPLAY" >&2; exit 1; }
echo "run.sh: no display (DISPLAY is not set), so the launcher runs on a hidden Xvfb ($DISPLAY) that nobody can see; Ctrl+C stops it, and setting DISPLAY shows it instead"
"${cmd[@]}"
