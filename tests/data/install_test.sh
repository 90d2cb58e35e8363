#!/usr/bin/env bash
# Installs the build in $1 into a scratch root and checks what a desktop finds there: both
# programs, the desktop entry with the metainfo that launches it (appstreamcli validate-tree reads
# the two together), the icon at every hicolor size and as SVG, the manual pages, the demo
# server's systemd user unit and the Debian doc files; and that the newest release in the
# metainfo and in the changelog is the project's version, $2. The suite runs it as the test
# data_install.
#
#   tests/data/install_test.sh BUILD_DIR VERSION
set -euo pipefail
usage() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
esac
if [ "$#" -ne 2 ]; then usage >&2; exit 2; fi
build=$1 version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
for program in zentravo zentravo-demo-server; do
  [ -x "$usr/bin/$program" ] || fail "no program bin/$program"
  [ -f "$usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
for file in doc/zentravo/copyright doc/zentravo/changelog.gz icons/hicolor/scalable/apps/zentravo.svg; do
  [ -f "$usr/share/$file" ] || fail "no share/$file"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/zentravo.png
  [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done
unit=$usr/lib/systemd/user/zentravo-demo-server.service
[ -f "$unit" ] || fail "no systemd user unit lib/systemd/user/zentravo-demo-server.service"
grep -q '^ExecStart=/usr/bin/zentravo-demo-server$' "$unit" ||
  fail "the user unit does not start the installed server: $(grep '^ExecStart=' "$unit")"
grep -q '^WantedBy=default.target$' "$unit" || fail "the user unit is not wanted by default.target"
grep -q '^Icon=zentravo$' "$usr"/share/applications/*.desktop || fail "the desktop entry names another icon"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

newest_metainfo=$(grep -o '<release version="[^"]*"' "$usr"/share/metainfo/*.metainfo.xml | head -n 1)
[ "$newest_metainfo" = "<release version=\"$version\"" ] ||
  fail "the newest release in the metainfo is not $version: $newest_metainfo"
newest_changelog=$(zcat "$usr/share/doc/zentravo/changelog.gz" | head -n 1)
[[ $newest_changelog == "zentravo ($version) "* ]] ||
  fail "the newest changelog entry is not $version: $newest_changelog"
echo "installed tree OK"
