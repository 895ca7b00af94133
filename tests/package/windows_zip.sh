#!/usr/bin/env bash
# The Windows kit's ZIP, used as it comes: made by cpack from a windows-x86
# build, unpacked into a fresh folder, its worked example built with the
# example's preset (the toolchain file and kit in the ZIP) and validated by
# its validate.cmd with the ZIP's vorn-host.exe, under wine (WINEPREFIX and
# the wine server from the environment).
#
#   windows_zip.sh <windows-x86 build> <work dir>
set -euo pipefail
kit_build=$1
work_dir=$2

fail() {
  printf 'windows_zip: %s\n' "$*" >&2
  exit 1
}

rm -rf "$work_dir"
mkdir -p "$work_dir"
cpack -G ZIP --config "$kit_build/CPackConfig.cmake" -B "$work_dir/pack"
zips=("$work_dir"/pack/vorn-script-kit-*-win32.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no single vorn-script-kit-*-win32.zip: ${zips[*]}"
(cd "$work_dir" && unzip -q "${zips[0]}")
kit=$work_dir/$(basename "${zips[0]}" .zip)
[ -d "$kit" ] || fail "the ZIP has no top folder $(basename "$kit")"

# What the kit is: the hosts, the string library and its import library, the
# startup, the headers, the CMake package and its toolchain file.
for f in bin/vorn-host.exe bin/vorn-relay.exe bin/vorn_string.dll lib/vorn_string.lib lib/vorn_win32_runtime.lib \
         include/vorn_factory.h lib/cmake/VornScriptKit/VornScriptKitConfig.cmake \
         lib/cmake/VornScriptKit/toolchains/windows-x86.cmake \
         example/CMakeLists.txt example/mute_button.cpp example/CMakePresets.json example/validate.cmd; do
  [ -f "$kit/$f" ] || fail "the ZIP lacks $f; it holds: $(cd "$kit" && find . -type f | sort | tr '\n' ' ')"
done
# Nothing of this build's machine: no Linux programs or libraries.
elf=$(cd "$kit" && find . -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF" && echo "$1"' _ {} \;)
[ -z "$elf" ] || fail "the ZIP holds Linux files: $elf"

# The worked example, as the README tells it: built with its preset (the
# ZIP's toolchain file and kit), validated by its validate.cmd (the ZIP's
# vorn-host.exe), here under wine's cmd.
cd "$kit/example"
cmake --preset windows-x86
cmake --build --preset windows-x86
[ -f build/mute_button.dll ] && [ -f build/vorn_string.dll ] || fail "the example's build made no build/mute_button.dll with vorn_string.dll"
validate() {
  wine cmd /c validate.cmd 2>&1 | tr -d '\r'   # a Windows program's line ends
  return "${PIPESTATUS[0]}"
}
out=$(validate) || fail "validate.cmd failed on the example:
$out"
printf '%s\n' "$out"
for line in '-- mute_roads.scenario: passed' '-- random seed 11: passed (2000 events, ledger clean)' \
            'validate: mute_button.dll passed'; do
  grep -qF -- "$line" <<<"$out" || fail "validate.cmd did not say: $line"
done
for report in build/mute_roads.junit.xml build/random.junit.xml; do
  grep -q '<testsuite ' "$report" || fail "validate.cmd left no JUnit report $report"
done

# A failed expectation fails validate.cmd, and it stops there.
printf 'expect AS\n' >>mute_roads.scenario
if out=$(validate); then
  fail "validate.cmd passed a scenario that fails:
$out"
fi
grep -qF -- '-- mute_roads.scenario: FAILED' <<<"$out" || fail "the failed scenario was not named:
$out"
if grep -qF 'random seed' <<<"$out"; then
  fail "validate.cmd went on after the failed scenario"
fi
echo "the ZIP's example built against the ZIP's kit, and its validate.cmd ran the ZIP's vorn-host.exe"
