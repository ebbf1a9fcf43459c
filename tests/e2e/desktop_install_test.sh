#!/usr/bin/env bash
# Installs the build into a scratch prefix as a packager would, then checks what a desktop needs
# to list the program: the executable, an entry and a metainfo file their validators accept, the
# icon the entry names, the metainfo's release matching the program's version, and a --help that
# lists every option.
#   desktop_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
id=net.brimvale.client
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$entry" ] || fail "no desktop entry at $entry"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refused the metainfo"

program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$prefix/bin/$program" ] || fail "the entry starts $program, which is not installed"
icon=$(sed -n 's/^Icon=//p' "$entry")
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" || fail "no SVG icon named $icon"

version=$("$prefix/bin/$program" --version)
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not version $version"
help=$("$prefix/bin/$program" --help)
for option in --help --version --market-url --config-dir --ca-cert; do
  grep -q -- "$option" <<<"$help" || fail "--help does not list $option"
done
echo "installed and valid: $entry, $metainfo, icon $icon, $program $version"
