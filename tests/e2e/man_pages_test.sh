#!/usr/bin/env bash
# The manual pages written at build time: man renders each without a warning, each names every
# option its program's --help lists, and each has the sections its include file adds.
#   man_pages_test.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

declare -A sections=([brimvale]="ENVIRONMENT|FILES" [brimvale-cli]="EXIT STATUS|ENVIRONMENT|FILES|EXAMPLES")
for program in brimvale brimvale-cli; do
  page=$build/assets/man/$program.1
  [ -f "$page" ] || fail "no manual page at $page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man could not render $page"
  [ -z "$warnings" ] || fail "man warns about $page: $warnings"
  # Piped, man gives plain text.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  help=$(QT_QPA_PLATFORM=offscreen "$build/bin/$program" --help)
  for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "$program(1) does not name $option, which --help lists"
  done
  IFS='|' read -ra wanted <<<"${sections[$program]}"
  for section in "${wanted[@]}"; do
    grep -q "^$section" <<<"$text" || fail "$program(1) has no $section section"
  done
  version=$("$build/bin/$program" --version)
  grep -q "$program $version" <<<"$text" || fail "$program(1) is not of version $version"
done
echo "manual pages render cleanly and name every option"
