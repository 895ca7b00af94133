#!/usr/bin/env bash
# Valgrind memcheck over the emulator and the built modules of a build folder
# (an ordinary build, not a sanitizer build):
#   - the vorn-host runs registered as tests that play the real modules (those
#     built into BUILD/bin: the lock and the examples) or the emulator's sound
#     test component (puppet), or that stop on an unusable module, factory,
#     scenario or panel file (exit codes 2 to 6): each example's scenarios, the
#     scenarios under tests/scenarios/, the random runs of the real modules, the
#     emulator's input rows and the hardening rows. Each must end with its
#     registered exit code. The runs of components that crash, hang or leak on
#     purpose are left to the sanitizer build: under memcheck they would report
#     their own planted fault.
#   - hardening_tests: the component bad-input table on the loaded modules.
# vorn-host plays each scenario in a child process; memcheck follows the fork
# and checks the child too (one log per process). Any memcheck error or any
# byte definitely or indirectly lost, in any process, fails the run.
#
#   tests/hardening/memcheck.sh [BUILD] [JOBS]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
jobs="${2:-$(nproc 2>/dev/null || echo 2)}"
out="$build/memcheck"
rm -rf "$out"
mkdir -p "$out"

cmake -DBUILD="$build" -DOUT="$out/runs.tsv" -P "$here/host_runs.cmake" >/dev/null || exit 1

valgrind_flags=(--tool=memcheck --trace-children=yes --leak-check=full --show-leak-kinds=definite,indirect
                --errors-for-leak-kinds=definite,indirect --error-exitcode=99)

# run NAME EXPECTED DIR COMMAND...: one run, its verdict in NAME.verdict.
run() {
  local name="$1" expected="$2" dir="$3"
  shift 3
  (cd "$dir" && valgrind "${valgrind_flags[@]}" --log-file="$out/$name.%p.valgrind" "$@" >"$out/$name.out" 2>&1)
  local code=$?
  if [ "$code" = 99 ] || grep -qE "ERROR SUMMARY: [1-9]|(definitely|indirectly) lost: [1-9]" "$out/$name".*.valgrind; then
    echo "memcheck errors" >"$out/$name.verdict"
  elif [ "$code" != "$expected" ]; then
    echo "exit $code, expected $expected" >"$out/$name.verdict"
  else
    echo clean >"$out/$name.verdict"
  fi
}

n=0
running=0
# Whether a registered run is one memcheck judges (see above).
judged() {
  local code="$1"
  shift
  # Runs of Windows modules are left out: their relay runs under wine,
  # which memcheck cannot follow.
  local word
  for word in "$@"; do
    case "$word" in *.dll) return 1 ;; esac
  done
  [ "$code" -ge 2 ] && [ "$code" -le 6 ] && return 0
  local arg
  for arg in "$@"; do
    case "$arg" in
      "$build"/bin/*/*) [ "$(basename "$arg")" = puppet.so ] && return 0 ;;
      "$build"/bin/*.so) return 0 ;;
    esac
  done
  return 1
}

skipped=0
while IFS=$'\t' read -r -a fields; do
  [ "${#fields[@]}" -ge 3 ] || continue
  if ! judged "${fields[0]}" "${fields[@]:3}"; then
    skipped=$((skipped + 1))
    continue
  fi
  n=$((n + 1))
  run "host$n" "${fields[0]}" "${fields[1]}" "${fields[@]:2}" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done <"$out/runs.tsv"
if [ -x "$build/bin/hardening_tests" ]; then
  run hardening 0 "$build" "$build/bin/hardening_tests" &
fi
wait

failed=0
total=0
for verdict in "$out"/*.verdict; do
  [ -e "$verdict" ] || continue
  total=$((total + 1))
  name="$(basename "$verdict" .verdict)"
  if [ "$(cat "$verdict")" != clean ]; then
    failed=$((failed + 1))
    if [ "$name" = hardening ]; then
      what="hardening_tests"
    else
      what="vorn-host $(sed -n "${name#host}p" "$out/runs.tsv" | cut -f3- | tr '\t' ' ')"
    fi
    echo "FAILED ($(cat "$verdict")): $what"
    grep -lE "ERROR SUMMARY: [1-9]|(definitely|indirectly) lost: [1-9]" "$out/$name".*.valgrind |
      while read -r log; do tail -40 "$log"; done
    tail -20 "$out/$name.out"
  fi
done
processes=$(ls "$out"/*.valgrind 2>/dev/null | wc -l)
echo "memcheck: $total runs ($n of vorn-host; $skipped runs of planted faults left out), $processes processes checked, $failed with errors, leaks or a wrong exit code"
[ "$total" -gt 0 ] && [ "$failed" = 0 ]
