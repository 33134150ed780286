#!/usr/bin/env bash
# Writes the list of functions a small run executes (cmake/startorder.txt), which the link lays
# out together at the start of the text: a run on a small file then faults in a few stretches of
# the program instead of one in every stretch it calls into. The runs are those of the small-run
# rows of bench/compare.sh and their neighbours: every method, to a new file, over an old one,
# to /dev/null, decoding, and -dc on a few entries. Needs valgrind (callgrind).
#
# Usage: bench/startorder.sh [path/to/vorn] [output file]
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
out=$(realpath -m "${2:-cmake/startorder.txt}")
command -v valgrind >/dev/null || { echo "bench/startorder.sh needs valgrind" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-order-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 1024 /dev/urandom >SMALL
"$vorn" -eu SMALL SMALL.UUE >/dev/null
"$vorn" -eb SMALL SMALL.B64 >/dev/null
body=$(sed '1d' SMALL.UUE)
for i in 1 2 3; do printf 'begin 644 f%s\n%s\n' "$i" "$body"; done >DIGEST
runs=("-eu SMALL NEW" "-eu SMALL SMALL.OUT" "-eu SMALL SMALL.OUT" "-eu SMALL /dev/null"
      "-eq SMALL OUT.Q" "-ex SMALL OUT.X" "-eb SMALL OUT.B" "-du SMALL.UUE DEC" "-du SMALL.UUE DEC"
      "-db SMALL.B64 DEC.B" "-d SMALL.UUE /dev/null" "-dc DIGEST")
for r in "${runs[@]}"; do
  # shellcheck disable=SC2086
  valgrind -q --tool=callgrind --demangle=no --callgrind-out-file=run.cg "$vorn" $r >/dev/null 2>&1
  sed -nE 's/^c?fn=\([0-9]+\) ?//p' run.cg >>names
done
# Unnamed code and valgrind's own entries are left out.
grep -vE '^$|^\(|^0x' names | sort -u >executed
# Under valgrind the C library picks other variants of its string functions than on the
# processors runs meet: the variants of the same families for AVX2 and AVX-512 join the list.
nm "$vorn" | awk '$2 ~ /^[tTwW]$/ {print $3}' | sort -u >symbols
sed -nE 's/^(__(mem|str|wcs|stp|raw)[a-z]*)_.*/\1/p' executed | sort -u | while read -r family; do
  grep -E "^${family}_(avx2|evex|avx512)" symbols || true
done >variants
sort -u executed variants >"$out"
echo "$(wc -l <"$out") functions in $out"
