#!/bin/sh
# The link of a component module (vorn_add_component):
#   component_link.sh TARGET LINK-COMMAND...
# Runs the link command without the C++ runtime (-lstdc++, which CMake adds
# for C++ sources): a component runs inside somebody else's host and may use
# the C runtime only. When the link then fails for want of the C++ runtime,
# says so in one line after the linker's own messages.
target=$1
shift
n=$#
while [ "$n" -gt 0 ]; do
  arg=$1
  shift
  n=$((n - 1))
  case $arg in
    -lstdc++ | -lsupc++) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
log=$(mktemp "${TMPDIR:-/tmp}/vorn_link.XXXXXX") || exit 1
"$@" 2>"$log"
status=$?
cat "$log" >&2
if [ "$status" -ne 0 ] &&
   grep -Eq "undefined (reference|symbol).*(std::|__cxa_|__gxx_|operator new|operator delete|__cxxabiv1|typeinfo for)" "$log"; then
  echo "vorn_add_component: $target uses the C++ standard library (std::..., operator new, ...), which a component cannot link: it may use only the C runtime and the kit's vorn_string and vorn_stringlist" >&2
fi
rm -f "$log"
exit "$status"
