#!/usr/bin/env bash
# Paired timing of two commands: runs them alternately N times (before, after, before, ...) and
# prints the median processor time (user + system) of each and the median of the pairs' ratios
# after / before, which holds while the machine's speed drifts between pairs.
#
#   bash bench/paired.sh N 'BEFORE COMMAND' 'AFTER COMMAND'
#
# Each command runs through bash -c with its output dropped; only bash and awk are needed.
set -euo pipefail
n="${1:?usage: paired.sh N 'BEFORE COMMAND' 'AFTER COMMAND'}"
before="${2:?usage: paired.sh N 'BEFORE COMMAND' 'AFTER COMMAND'}"
after="${3:?usage: paired.sh N 'BEFORE COMMAND' 'AFTER COMMAND'}"

# Processor seconds of one run of "$1".
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$({ time bash -c "$1" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

b=() a=() r=()
for ((i = 0; i < n; ++i)); do
  tb=$(cpu "$before")
  ta=$(cpu "$after")
  b+=("$tb") a+=("$ta")
  r+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
done
echo "before: median $(printf '%s\n' "${b[@]}" | median) s of processor time ($n runs)"
echo "after:  median $(printf '%s\n' "${a[@]}" | median) s"
echo "after / before, median of the pairs: $(printf '%s\n' "${r[@]}" | median)"
