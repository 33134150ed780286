#!/usr/bin/env bash
# Whether a run's cost grows with its input and no faster: each row times the same work at two
# sizes, four times apart, and prints the ratio of the times (about 4 when linear, about 16
# when it grows with the square).
#   - many entries of one name, listed (-t): each later one is NAME.1, NAME.2, ...
#   - the same decoded (-dc) into a folder that already holds NAME.1 ... NAME.N from a run
#     before
#   - many files in parts, each in two parts, the second parts first (-t)
# Usage: bench/scaling.sh [path/to/vorn] [small count]   (default 2000)
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
small=${2:-2000}
large=$((small * 4))
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-scaling-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

entries() {  # N entries of one name
  for i in $(seq "$1"); do printf 'begin 644 same\n#86)C\n`\nend\n'; done
}
parts() {  # N files in two parts each, every second part before every first
  for i in $(seq "$1"); do
    printf '~vorn part 2 of 2, bytes 3 to 6 of 6, uu: f%s\n#86)C\n`\nend\n' "$i"
  done
  for i in $(seq "$1"); do
    printf '~vorn part 1 of 2, bytes 0 to 3 of 6, uu: f%s\nbegin 644 f%s\n#86)C\n' "$i" "$i"
  done
}
seconds() {  # the best of three runs of a command, in seconds
  local best=""
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    best=$(echo "$t1 - $t0" | bc -l | awk -v b="$best" '{ if (b == "" || $1 < b) print $1; else print b }')
  done
  echo "$best"
}
row() {  # name, small seconds, large seconds
  printf '%-44s %8.3f s %8.3f s   x%.1f\n' "$1" "$2" "$3" "$(echo "$3 / $2" | bc -l)"
}

echo "$(uptime)"
printf '%-44s %10s %10s   %s\n' "row" "$small" "$large" "ratio"
entries "$small" >E1
entries "$large" >E4
row "entries of one name, listed" "$(seconds "$vorn" -t E1)" "$(seconds "$vorn" -t E4)"
mkdir d1 d4
(cd d1 && "$vorn" -dc --quiet ../E1 >/dev/null 2>&1 || true)
(cd d4 && "$vorn" -dc --quiet ../E4 >/dev/null 2>&1 || true)
row "entries of one name, decoded over a run before" "$(cd d1 && seconds "$vorn" -dc --quiet ../E1)" \
  "$(cd d4 && seconds "$vorn" -dc --quiet ../E4)"
parts "$small" >P1
parts "$large" >P4
row "files in parts, second parts first, listed" "$(seconds "$vorn" -t P1)" "$(seconds "$vorn" -t P4)"
