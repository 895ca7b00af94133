#!/usr/bin/env bash
# The README's CI script, run as it stands: the fenced sh block(s) after
# "**In CI**" up to the next heading, in a fresh folder that holds a copy of
# the worked example (the component) and the kit's sources as
# vorn-script-kit/, so that its install prefixes are inside that folder.
# Its apt-get and dpkg lines are checked, not run: every package .ci/run
# installs for a build and for the Windows modules is named, but the ones
# only the kit's own tests need, and no package .ci/run does not install.
#
#   readme_recipe.sh <kit source dir> <component dir> <work dir>
set -euo pipefail
source_dir=$1
component_dir=$2
work_dir=$3
readme=$source_dir/README.md
ci_script=$source_dir/.ci/run

fail() {
  printf 'readme_recipe: %s\n' "$*" >&2
  exit 1
}

# The block(s), continuation lines joined: one command a line.
recipe=$(awk '
  /^\*\*In CI\*\*/ { section = 1; next }
  section && /^## / { exit }
  section && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { inside = 0; next }
  inside { print }
' "$readme" | sed -e ':a' -e '/\\$/N; s/\\\n[[:space:]]*/ /; ta')
[ -n "$recipe" ] || fail "no \`\`\`sh block after **In CI** in $readme"

commands=$(printf '%s\n' "$recipe" | grep -vE '^(apt-get|dpkg) ' || true)
package_lines=$(printf '%s\n' "$recipe" | grep -E '^(apt-get|dpkg) ' || true)
[ -n "$commands" ] || fail "the CI script has no commands besides apt-get"

# The packages the script installs: the words after "apt-get install -y",
# in each part of an && chain; every part must be apt-get or dpkg.
named=()
while IFS= read -r line; do
  [ -n "$line" ] || continue
  while IFS= read -r part; do
    part=$(printf '%s' "$part" | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//')
    case "$part" in
      "apt-get update") ;;
      "dpkg --add-architecture i386") has_i386=1 ;;
      "apt-get install -y "*) read -r -a words <<<"${part#apt-get install -y }"; named+=("${words[@]}") ;;
      *) fail "an apt-get line does more than update, add i386 and install: \"$part\"" ;;
    esac
  done < <(printf '%s\n' "$line" | sed 's/ && /\n/g')
done <<<"$package_lines"

# What .ci/run installs: the build's list (the for loop over need_pkgs) and
# the Windows modules' (wine_pkgs), without the architecture suffix of the
# native ones.
ci_build=$(sed -n '/^for p in cmake /,/; do$/p' "$ci_script" | tr -d '\\"' | sed -e 's/^for p in //' -e 's/; do$//' |
           tr -s ' \n' '\n\n' | sed 's/:\$native$//')
ci_wine=$(sed -n 's/^wine_pkgs=(\(.*\))$/\1/p' "$ci_script" | tr ' ' '\n')
[ -n "$ci_build" ] && [ -n "$ci_wine" ] || fail "could not read the package lists (need_pkgs, wine_pkgs) in $ci_script"
# Only the kit's own tests need these: the script builds it without them.
tests_only=" libgtest-dev libbenchmark-dev chromium chromium-driver python3-selenium "

missing=()
for p in $ci_build $ci_wine; do
  case "$tests_only" in *" $p "*) continue ;; esac
  case " ${named[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
done
[ ${#missing[@]} -eq 0 ] || fail "the CI script does not install ${missing[*]}, which .ci/run installs for the build"
for p in "${named[@]}"; do
  case " $(echo $ci_build $ci_wine) " in *" $p "*) ;; *) fail "the CI script installs $p, which .ci/run does not" ;; esac
done
case " ${named[*]} " in
  *:i386*) [ -n "${has_i386:-}" ] || fail "the CI script installs i386 packages without dpkg --add-architecture i386" ;;
esac
echo "apt-get lines: ${named[*]}"

rm -rf "$work_dir"
mkdir -p "$work_dir"
cp -R "$component_dir/." "$work_dir/"
ln -s "$source_dir" "$work_dir/vorn-script-kit"
printf '%s\n' "$commands" >"$work_dir.sh"
cd "$work_dir"
# As a CI runner's shell runs it: stop at the first failing command.
bash -e -x "$work_dir.sh"

# The reports the job keeps: one for each scenario test, for the .so and the DLL.
for report in build/mute_button.roads.junit.xml build/mute_button.random.junit.xml \
              build-win32/mute_button.roads.junit.xml build-win32/mute_button.random.junit.xml; do
  grep -q '<testsuite ' "$report" || fail "no JUnit report $report"
done
[ -f build-win32/mute_button.dll ] && [ -f build-win32/vorn_string.dll ] ||
  fail "build-win32 lacks mute_button.dll or the kit's vorn_string.dll beside it"
echo "the README's CI script passed: the .so and the DLL validated"
