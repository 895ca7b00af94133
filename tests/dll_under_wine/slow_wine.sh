#!/bin/sh
# A wine that is slow to start the relay, for the tests of --load-timeout:
# sleeps VORN_TEST_WINE_DELAY seconds, then runs wine. With VORN_TEST_WINE_ONCE
# (a folder), only the first start for each vorn-host is quick (its check that
# the module loads) and the later ones sleep: the scenario's own start.
if [ -n "$VORN_TEST_WINE_ONCE" ]; then
  mark="$VORN_TEST_WINE_ONCE/started-$PPID"
  if [ ! -e "$mark" ]; then
    : >"$mark"
    exec wine "$@"
  fi
fi
sleep "${VORN_TEST_WINE_DELAY:?}"
exec wine "$@"
