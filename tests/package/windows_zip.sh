#!/usr/bin/env bash
# The Windows kit's ZIP, used as it comes: made by cpack from a windows-x86
# build, unpacked into a fresh folder, the mute button built against it with
# the toolchain file it carries, and the DLL played by the vorn-host.exe it
# carries, under wine (WINEPREFIX and the wine server from the environment).
#
#   windows_zip.sh <windows-x86 build> <component dir> <work dir>
set -euo pipefail
kit_build=$1
component_dir=$2
work_dir=$3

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
         lib/cmake/VornScriptKit/toolchains/windows-x86.cmake; do
  [ -f "$kit/$f" ] || fail "the ZIP lacks $f; it holds: $(cd "$kit" && find . -type f | sort | tr '\n' ' ')"
done
# Nothing of this build's machine: no Linux programs or libraries.
elf=$(cd "$kit" && find . -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF" && echo "$1"' _ {} \;)
[ -z "$elf" ] || fail "the ZIP holds Linux files: $elf"

toolchain=$kit/lib/cmake/VornScriptKit/toolchains/windows-x86.cmake
cmake -S "$component_dir" -B "$work_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_PREFIX_PATH="$kit" --toolchain "$toolchain"
cmake --build "$work_dir/build"
[ -f "$work_dir/build/mute_button.dll" ] || fail "the build made no mute_button.dll"

cd "$component_dir"
out=$(wine "$kit/bin/vorn-host.exe" --panels . "$work_dir/build/mute_button.dll" mute_roads.scenario 2>&1) ||
  fail "vorn-host.exe from the ZIP failed on the DLL:
$out"
out=$(printf '%s\n' "$out" | tr -d '\r')   # a Windows program's line ends
printf '%s\n' "$out"
printf '%s\n' "$out" | grep -q '^1 passed, 0 failed$' || fail "the scenario did not pass"
printf '%s\n' "$out" | grep -q 'module mute_button.dll' || fail "the transcript does not name mute_button.dll"
echo "the ZIP's kit built mute_button.dll and its vorn-host.exe validated it"
