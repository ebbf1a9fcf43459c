#!/usr/bin/env bash
# Loads brimvale-cli's generated bash completion into bash with bash-completion's helpers, as an
# interactive shell does, and asks it to complete lines: commands, options, --where and --sort
# fields, currencies. Each case: the line (its last word is completed) and the completions
# expected, exactly and in order.
#   bash_completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$1
helpers=/usr/share/bash-completion/bash_completion
[ -f "$helpers" ] || { echo "FAIL: bash-completion is not installed ($helpers)" >&2; exit 1; }
[ -f "$completion" ] || { echo "FAIL: no completion at $completion" >&2; exit 1; }

failures=0
# The words of the line as bash hands them to a completion function (quotes kept).
check() {
  local expected=$1
  shift
  local got
  got=$(bash -c '
    source "$1"; source "$2"; shift 2
    COMP_WORDS=(brimvale-cli "$@")
    COMP_CWORD=$(($# ))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _brimvale_cli brimvale-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s " "${COMPREPLY[@]}"' sh "$helpers" "$completion" "$@")
  if [ "${got% }" != "$expected" ]; then
    echo "FAIL: brimvale-cli $* -> \"${got% }\", expected \"$expected\"" >&2
    failures=$((failures + 1))
  fi
}

check "servers" "se"
check "servers orders flashbid offers workers rent" ""
check "orders" --market-url http://127.0.0.1:8080 "ord"
check "--currency --command --cheapest --config-dir --ca-cert" rent --c
check "--show-passwords" workers --sh
check "" servers --sh
check "gpuram" servers --where gpur
check "net_cc net_down net_up" rent --cheapest --where net_
check "'gpuram>=24 on_demand_ormix_usd_gpu" servers --where "'gpuram>=24 on_demand_ormix_usd_g"
check "" servers --where "gpuram>="
check "-gpuram" servers --sort -gpur
check "rentedServer" workers --sort rent
check "ORMIX-Blockchain bitcoin" rent --currency ""
check "" rent --gpus ""

if ((failures)); then
  echo "$failures completion(s) wrong" >&2
  exit 1
fi
echo "completions as expected"
