#!/usr/bin/env bash
# Runs one test program in N copies at the same time, to see whether its tests hold on a busy
# machine: each copy is a process of its own with its own output file (the test programs put
# themselves into network namespaces of their own, and make their own folders), optionally next
# to M busy loops that keep the processors loaded the whole time. Prints one line per copy and
# the number that passed; exits 0 only when every copy passed.
#
#   side-by-side.sh [--copies N] [--busy M] [--out DIR] PROGRAM [ARGUMENTS...]
#       PROGRAM: a test program (build/trial_run_test) or any command; ARGUMENTS go to it
#       (--gtest_filter=Trial.*). N defaults to 16, M to 0; DIR (default: a new temporary
#       folder) keeps copy-K.txt, the output of each copy.
set -euo pipefail
copies=16 busy=0 out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --copies) copies=${2:?--copies needs a number}; shift ;;
    --busy) busy=${2:?--busy needs a number}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    --) shift; break ;;
    -*) echo "side-by-side.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: side-by-side.sh [--copies N] [--busy M] [--out DIR] PROGRAM [ARGUMENTS...]" >&2; exit 2; }
program=$1
shift
[ -z "$out" ] && out=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side-XXXXXX")
mkdir -p "$out"
here=$(cd "$(dirname "$0")/.." && pwd)

XVFB_PID=""
pids=() loops=()
# Each copy and each loop in a process group of its own, so that an interrupted run ends them
# with everything they started.
set -m
cleanup() {
  local p
  for p in "${loops[@]}" "${pids[@]}"; do kill -- "-$p" 2>/dev/null || true; done
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The tests that use the shared display get one, as under test.sh.
if [ -z "${DISPLAY:-}" ]; then
  . "$here/scripts/xvfb.sh"
  start_xvfb 200 299 || { echo "side-by-side.sh: no Xvfb could be started" >&2; exit 1; }
fi

for _ in $(seq "$busy"); do
  (while :; do :; done) &
  loops+=($!)
  disown  # ended at the end without a word
done
start=$EPOCHREALTIME
for k in $(seq "$copies"); do
  (
    began=$EPOCHREALTIME
    code=0
    "$program" "$@" >"$out/copy-$k.txt" 2>&1 </dev/null || code=$?
    echo "$code $(awk "BEGIN { print $EPOCHREALTIME - $began }")" >"$out/copy-$k.rc"
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
for p in "${loops[@]}"; do kill -- "-$p" 2>/dev/null || true; done
loops=()
total=$(awk "BEGIN { print $EPOCHREALTIME - $start }")

passed=0
for k in $(seq "$copies"); do
  read -r code secs <"$out/copy-$k.rc"
  if [ "$code" = 0 ]; then
    passed=$((passed + 1))
    printf 'copy %d: passed in %.1f s\n' "$k" "$secs"
  else
    # The names of the failed tests, as GoogleTest lists them at the end.
    failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\.[^ ,]*\).*/\1/p' "$out/copy-$k.txt" | sort -u | tr '\n' ' ')
    printf 'copy %d: FAILED (exit %s) in %.1f s: %s(%s)\n' "$k" "$code" "$secs" "$failed" "$out/copy-$k.txt"
  fi
done
printf '%d of %d copies passed in %.1f s (%s, %d busy loops beside them)\n' \
  "$passed" "$copies" "$total" "$(basename "$program") $*" "$busy"
[ "$passed" = "$copies" ]
