#!/bin/sh
# Instructions per request of one client of small_get_loop, from two callgrind runs that differ
# only in the number of requests (start-up and exit cancel out).
#
#   bench/callgrind_per_request.sh BUILD_DIR CLIENT [LOW] [HIGH]
#
# CLIENT is one of small_get_loop's: winhttp, wininet, bare, bare-winhttp-lines or
# bare-wininet-lines (bare libcurl sending that client's header lines).
#
# LOW and HIGH are the two numbers of requests (default 50 and 250).
set -eu
usage() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
if [ "$#" -lt 2 ] || [ "$#" -gt 4 ]; then usage >&2; exit 2; fi
build=$1
client=$2
low=${3:-50}
high=${4:-250}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
total() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1.%p" \
    "$build/bench/small_get_loop" "$client" "$1" >/dev/null 2>&1
  # The parent's file is the one with the most instructions; the server child is killed.
  for f in "$out"/cg."$1".*; do
    sed -n 's/^summary: //p' "$f"
  done | sort -n | tail -1
}
a=$(total "$low")
b=$(total "$high")
echo "$client: $(( (b - a) / (high - low) )) instructions per request"
