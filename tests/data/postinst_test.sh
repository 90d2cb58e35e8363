#!/usr/bin/env bash
# Runs the package's postinst ($1) with a stand-in setcap first in PATH: on configure it grants
# the demo server its capability and says so; when setcap is missing or fails, it says so and
# still succeeds, so that the install goes on; on the abort-* actions it does nothing. The suite
# runs it as the test data_postinst.
#
#   tests/data/postinst_test.sh POSTINST
set -euo pipefail
usage() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
if [ "$#" -ne 1 ]; then usage >&2; exit 2; fi
postinst=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# setcap as each case wants it (absent, succeeding, failing), writing its arguments to a file.
stand_in() {
  rm -rf "${dir:?}/bin" "$dir/args"
  mkdir "$dir/bin"
  [ "$1" = absent ] && return
  printf '#!/bin/sh\necho "$*" >"%s"\nexit %s\n' "$dir/args" "$([ "$1" = works ] && echo 0 || echo 1)" \
    >"$dir/bin/setcap"
  chmod +x "$dir/bin/setcap"
}

# setcap, action, the exit status wanted, and a piece of the output wanted ('' for none at all).
cases=(
  "works configure 0 granted /usr/bin/zentravo-demo-server the capability to listen on port 999"
  "absent configure 0 setcap not found (package libcap2-bin)"
  "fails configure 0 setcap failed: /usr/bin/zentravo-demo-server cannot listen on port 999"
  "works abort-upgrade 0 "
  "works bogus-action 1 unknown argument 'bogus-action'"
)
for case in "${cases[@]}"; do
  read -r setcap action want_status want_output <<<"$case"
  stand_in "$setcap"
  status=0
  output=$(PATH=$dir/bin /bin/sh "$postinst" "$action" 2>&1) || status=$?
  what="postinst $action with setcap $setcap"
  [ "$status" -eq "$want_status" ] || fail "$what: exit status $status, not $want_status: $output"
  if [ -z "$want_output" ]; then
    [ -z "$output" ] || fail "$what: says '$output'"
  else
    [[ $output == *"$want_output"* ]] || fail "$what: says '$output', not '$want_output'"
  fi
  if [ "$setcap" != absent ] && [ "$action" = configure ]; then
    [ "$(cat "$dir/args" 2>/dev/null)" = "cap_net_bind_service=+ep /usr/bin/zentravo-demo-server" ] ||
      fail "$what: setcap ran with '$(cat "$dir/args" 2>/dev/null)'"
  elif [ -e "$dir/args" ]; then
    fail "$what: ran setcap"
  fi
done
echo "postinst OK in ${#cases[@]} cases"
