#!/usr/bin/env bash
# Runs each fuzz target of a VELMORAN_FUZZ build for a while, starting from the
# seed corpus, and fails on the first target that finds a fault.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
# Inputs the targets found interesting are kept in BUILD_DIR/fuzz/corpus/<target>,
# so later runs start from them; a failing input goes to BUILD_DIR/fuzz/artifacts
# and replays with: BUILD_DIR/tests/fuzz/fuzz_<target> <that file>.
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fen uci tablebase network)
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"
work="$build/fuzz"
status=0

for target in "${targets[@]}"; do
  binary="$build/tests/fuzz/fuzz_$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz $target: no binary at $binary"
    status=1
    continue
  fi
  mkdir -p "$work/corpus/$target" "$work/artifacts"
  log="$work/$target.log"
  # Standard output and error of the engine code are closed (the sanitizers still
  # report); rerun an artifact by hand to see the failed check.
  mkdir -p "$work/tmp"
  (cd "$work" && TMPDIR="$work/tmp" "$binary" "$work/corpus/$target" "$seeds/$target" -max_total_time="$seconds" \
    -timeout=20 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target-") >"$log" 2>&1
  rc=$?
  rm -rf "$work/tmp"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cover=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "fuzz $target: ${runs:-0} runs in ${seconds} s (${speed:-0}/s), ${cover:-cov: ?}, no fault"
  else
    echo "fuzz $target: FAULT (exit $rc); log $log"
    grep -E 'ERROR|SUMMARY|Test unit written|failed' "$log" | head -20
    status=1
  fi
done
exit $status
