#!/bin/sh
# Start-up of the client against a bare Qt program showing the same window, on a private Xvfb
# display with openbox: the median time from exec to the first mapped window and the median
# peak resident size of each, and their ratios (budgets: 1.2 each).
#
#   bench/startup_bench.sh BUILD_DIR [RUNS]
#
# RUNS is the number of starts of each program (default 10).
set -eu
usage() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then usage >&2; exit 2; fi
build=$1
runs=${2:-10}
display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$wm" "$xvfb" 2>/dev/null || true' EXIT
wm=
export DISPLAY="$display"
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
unset QT_QPA_PLATFORM
"$build/bench/startup_bench" "$runs" "$build/app/zentravo" "$build/bench/startup_bare_window"
