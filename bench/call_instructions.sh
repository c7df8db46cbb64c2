#!/bin/bash
# Instructions per call of the binding benchmark's three loops, counted by
# callgrind: unlike times, the counts do not move with the machine's load.
# Usage: bench/call_instructions.sh [build/bench/rira_lua_binding_bench]
set -euo pipefail
bench=${1:-build/bench/rira_lua_binding_bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
  local loop=$1 callee=$2
  valgrind --tool=callgrind --compress-strings=no --toggle-collect='*RunLoop*' \
    --callgrind-out-file="$work/$loop" "$bench" --benchmark_filter="^$loop\$" --benchmark_min_time=0.2 \
    >/dev/null 2>"$work/$loop.log"
  local total calls
  total=$(grep -o 'Collected : [0-9]*' "$work/$loop.log" | awk '{print $3}')
  calls=$(awk -v f="$callee" '/^cfn=/ {hit = index($0, f) > 0}
    /^calls=/ {if (hit) {split($1, a, "="); n += a[2]}} END {print n}' "$work/$loop")
  echo $((total / calls))
}

bound=$(count BM_BoundMethod _touch)
bareMethod=$(count BM_BareMethod BareTouch)
bareGlobal=$(count BM_BareGlobal BareTouch)
echo "instructions per call: bound method $bound, bare C function as method $bareMethod, as global $bareGlobal"
awk -v b="$bound" -v m="$bareMethod" -v g="$bareGlobal" \
  'BEGIN {printf "ratio to the method: %.2f, to the global: %.2f\n", b / m, b / g}'
