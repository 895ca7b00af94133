#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build (cmake --workflow --preset fuzz),
# each for a bounded time, and fails on any crash, leak, sanitizer report,
# hang or boundary fault.
#
#   fuzz/run_fuzzers.sh [--build DIR] [--seconds N] [--jobs J] [--targets "fuzz_lock ..."]
#                       [-- extra libFuzzer flags]
#
# --build    the fuzz build folder (default build-fuzz)
# --seconds  time per target (default 30)
# --jobs     targets run at once (default: the number of cores)
# --targets  which targets (default: every fuzz_* in the build)
# Work corpora grow in DIR/fuzz-run/corpus/<target> and are kept between runs;
# reproducers land in DIR/fuzz-run/artifacts/<target>/ (replay one with
# DIR/bin/<target> FILE). Each target also reads its seeds, fuzz/corpus/<target>.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=build-fuzz
seconds=30
jobs=$(nproc 2>/dev/null || echo 2)
targets=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --targets) targets="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "run_fuzzers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$targets" ]; then
  targets=$(cd "$build/bin" 2>/dev/null && ls fuzz_* 2>/dev/null | tr '\n' ' ')
fi
if [ -z "$targets" ]; then
  echo "run_fuzzers.sh: no fuzz targets in $build/bin (build with: cmake --workflow --preset fuzz)" >&2
  exit 2
fi

run="$build/fuzz-run"
mkdir -p "$run"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

one() {
  local target="$1"
  local flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
               -dict="$here/protocol.dict" -artifact_prefix="$run/artifacts/$target/")
  # The string target's checks grow with the square of the text: shorter inputs.
  [ "$target" = fuzz_string ] && flags+=(-max_len=1024)
  mkdir -p "$run/corpus/$target" "$run/artifacts/$target"
  "$build/bin/$target" "${flags[@]}" "${extra[@]}" "$run/corpus/$target" "$here/corpus/$target" \
    >"$run/$target.log" 2>&1
  echo $? >"$run/$target.rc"
}

running=0
for target in $targets; do
  one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-22s %12s %10s %8s %8s  %s\n' target executions exec/s cov corpus result
for target in $targets; do
  log="$run/$target.log"
  rc=$(cat "$run/$target.rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  done_line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$done_line")
  rate=$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"$done_line")
  if [ "$rc" = 0 ]; then result=clean; else result="FAILED (exit $rc)"; failed=$((failed + 1)); fi
  printf '%-22s %12s %10s %8s %8s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${corp:-?}" "$result"
  if [ "$rc" != 0 ]; then
    echo "---- $target: the end of $log"
    tail -60 "$log"
    ls -1 "$run/artifacts/$target" 2>/dev/null | sed "s|^|reproducer: $run/artifacts/$target/|"
  fi
done
[ "$failed" = 0 ]
