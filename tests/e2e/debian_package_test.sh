#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get as a person would, runs both programs from
# /usr/bin, validates the installed desktop entry and metainfo, checks the package's contents and
# lintian, then removes it and checks nothing of it is left. Installing changes the machine, so
# this runs only as root (CI's throw-away machine) and only when no brimvale package is installed
# from elsewhere; otherwise it is skipped (exit code 77).
#   debian_package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg >/dev/null || skip "no apt-get or dpkg here"
state=$(dpkg-query -W -f='${db:Status-Status}' brimvale 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
  skip "a brimvale package is installed already; it is left alone"
fi

work=$(mktemp -d)
installed=""
cleanup() {
  # Whatever failed, the machine is left as it was found.
  [ -z "$installed" ] || dpkg --purge brimvale >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$source_dir/scripts/package" "$work/out" "$build" >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package failed"; }
debs=("$work"/out/brimvale_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "scripts/package made no single brimvale_*.deb"
deb=${debs[0]}

# What is in it: the manual pages and the completion, no demo marketplace; the dependencies
# worked out from the programs.
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/brimvale ./usr/bin/brimvale-cli ./usr/share/man/man1/brimvale.1.gz ./usr/share/man/man1/brimvale-cli.1.gz \
  ./usr/share/bash-completion/completions/brimvale-cli ./usr/share/applications/net.brimvale.client.desktop \
  ./usr/share/metainfo/net.brimvale.client.metainfo.xml ./usr/share/doc/brimvale/copyright; do
  grep -q " $path\$" <<<"$contents" || fail "the package lacks $path"
done
! grep -qE 'demo-market|/tests?/|bench' <<<"$contents" || fail "the package holds what it should not: $(grep -E 'demo-market|/tests?/|bench' <<<"$contents")"
version=$(sed -n 's/^project(brimvale VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Package)" = brimvale ] || fail "the package is not named brimvale"
[[ $(dpkg-deb -f "$deb" Version) == "$version"-* ]] || fail "the package's version $(dpkg-deb -f "$deb" Version) is not $version"
grep -q 'libqt6core6' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the dependencies were not worked out from the programs"

lintian_report=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
! grep -q '^E:' <<<"$lintian_report" || fail "lintian errors: $lintian_report"

# Installed, as a person installs a downloaded package.
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get could not install the package"; }
files=$(dpkg -L brimvale)
[ "$(QT_QPA_PLATFORM=offscreen /usr/bin/brimvale --version)" = "$version" ] || fail "/usr/bin/brimvale --version is not $version"
# Outputs are read whole before grep looks at them: a grep -q that stops early would break the
# writer's pipe and, under pipefail, fail the check at random.
help=$(/usr/bin/brimvale-cli --help) || fail "/usr/bin/brimvale-cli --help failed"
grep -q -- '--cheapest' <<<"$help" || fail "/usr/bin/brimvale-cli --help lacks --cheapest"
desktop-file-validate /usr/share/applications/net.brimvale.client.desktop || fail "the installed desktop entry is not valid"
appstreamcli validate --no-net /usr/share/metainfo/net.brimvale.client.metainfo.xml >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "the installed metainfo is not valid"; }
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man brimvale-cli 2>/dev/null) || fail "man brimvale-cli failed"
grep -q 'EXIT STATUS' <<<"$page" || fail "man brimvale-cli does not find the installed page"

# Removed: none of its files is left under /usr.
dpkg -r brimvale >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "dpkg -r brimvale failed"; }
left=""
while IFS= read -r path; do
  [[ $path == /usr/* ]] && [ -e "$path" ] && [ ! -d "$path" ] && left+="$path "
done <<<"$files"
for dir in /usr/share/doc/brimvale; do [ ! -e "$dir" ] || left+="$dir "; done
[ -z "$left" ] || fail "left behind after dpkg -r: $left"
dpkg --purge brimvale >/dev/null 2>&1
installed=""
echo "packaged, installed, run, validated and removed: $(basename "$deb")"
