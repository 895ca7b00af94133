#!/bin/sh
# The wine session of a build's tests that run wine (vorn_wine_session in
# VornScenario.cmake, installed with it): start or stop.
#
# start: makes the prefix WINEPREFIX (the build's own; about 4 s the first time)
#   and leaves a wine server running that outlives each test program (60 s idle),
#   so no test waits for a server to wind down. The server and the prefix's
#   services keep running, so their output goes to a log beside the prefix, not
#   to the test's.
# stop: ends the server and waits for it.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
server=${WINESERVER:-wineserver}
case "$1" in
start)
  mkdir -p "$WINEPREFIX"
  # No .NET (mono) or HTML (gecko) engines: console programs need neither,
  # and the prefix is made faster without asking for them.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  "$server" -p60 </dev/null >/dev/null 2>&1 || true  # already running: fine
  wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1
  ;;
stop)
  "$server" -k 2>/dev/null || true
  "$server" -w
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
