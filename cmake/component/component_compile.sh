#!/bin/sh
# The compile of a component's source on the windows-x86 toolchain
# (vorn_add_component):
#   component_compile.sh TARGET COMPILE-COMMAND...
# Runs the compile command. The toolchain has no C++ standard library headers
# (a component may use the C runtime only), so a source that includes one
# stops at "'string' file not found"; the compile then says why in one line
# after the compiler's own messages, as the link of a Linux component does
# (component_link.sh).
target=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/vorn_compile.XXXXXX") || exit 1
"$@" 2>"$log"
status=$?
cat "$log" >&2
if [ "$status" -ne 0 ]; then
  # A standard header's name has no dot and no slash: <string>, <cstdio>, <type_traits>.
  header=$(sed -n "s/.*fatal error: '\([A-Za-z0-9_]*\)' file not found.*/\1/p" "$log" | head -n 1)
  if [ -n "$header" ]; then
    echo "vorn_add_component: $target uses the C++ standard library (#include <$header>), which a component cannot link: it may use only the C runtime and the kit's vorn_string and vorn_stringlist" >&2
  fi
fi
rm -f "$log"
exit "$status"
