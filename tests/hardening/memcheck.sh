#!/usr/bin/env bash
# Valgrind memcheck over the emulator and the built modules of a build folder
# (an ordinary build, not a sanitizer build):
#   - every vorn-host run registered as a test: each example's scenarios with
#     its real module, the scenarios under tests/scenarios/, the emulator's own
#     rows (faulty components, unusable modules and files) and the hardening
#     rows; each must end with its registered exit code;
#   - hardening_tests: the component bad-input table on the loaded modules.
# Any memcheck error or any byte definitely or indirectly lost fails the run.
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

valgrind_flags=(--tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect
                --errors-for-leak-kinds=definite,indirect --error-exitcode=99
                --child-silent-after-fork=yes)

# run NAME EXPECTED DIR COMMAND...: one run, its verdict in NAME.verdict.
run() {
  local name="$1" expected="$2" dir="$3"
  shift 3
  (cd "$dir" && valgrind "${valgrind_flags[@]}" --log-file="$out/$name.valgrind" "$@" >"$out/$name.out" 2>&1)
  local code=$?
  if [ "$code" = 99 ]; then
    echo "memcheck errors" >"$out/$name.verdict"
  elif [ "$code" != "$expected" ]; then
    echo "exit $code, expected $expected" >"$out/$name.verdict"
  else
    echo clean >"$out/$name.verdict"
  fi
}

n=0
running=0
while IFS=$'\t' read -r -a fields; do
  [ "${#fields[@]}" -ge 3 ] || continue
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
    tail -40 "$out/$name.valgrind"
    tail -20 "$out/$name.out"
  fi
done
echo "memcheck: $total runs ($n of vorn-host), $failed with errors, leaks or a wrong exit code"
[ "$total" -gt 0 ] && [ "$failed" = 0 ]
