#!/usr/bin/env bash
# Whole-process comparison with coreutils base64 on one random file, page cache warm:
# wall time of each command (best of several runs), the ratios, and vorn's peak memory.
# Usage: bench/compare.sh [path/to/vorn] [size in MiB]
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
mib=${2:-64}
runs=10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c "$((mib << 20))" /dev/urandom >FILE
base64 FILE >FILE.B64
"$vorn" -eu FILE FILE.UUE >/dev/null
cat FILE FILE.B64 FILE.UUE >/dev/null

# Best wall time in seconds of a command (with its redirections) over $runs runs, read from
# bash's own clock so no extra process is timed; the small shell that runs the command
# replaces itself with it.
best() {
  local t0 t1 us b=""
  for _ in $(seq "$runs"); do
    t0=${EPOCHREALTIME/[.,]/}
    sh -c "exec $1" >/dev/null 2>&1
    t1=${EPOCHREALTIME/[.,]/}
    us=$((t1 - t0))
    if [ -z "$b" ] || [ "$us" -lt "$b" ]; then b=$us; fi
  done
  awk -v us="$b" 'BEGIN{printf "%.4f", us / 1e6}'
}
# Peak resident memory in KiB.
peak() { /usr/bin/time -o peak.txt -f %M sh -c "exec $1" >/dev/null 2>&1; cat peak.txt; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b <= 0) b = 0.005; printf "%.1f", a / b }'; }

enc_vorn=$(best "'$vorn' -eu FILE /dev/null")
enc_b64=$(best "base64 FILE >/dev/null")
enc_cat=$(best "cat FILE >/dev/null")
dec_vorn=$(best "'$vorn' -du FILE.UUE OUT")
dec_b64=$(best "base64 -d FILE.B64 >OUT2")
write_cat=$(best "cat FILE >OUT3")
decnull_vorn=$(best "'$vorn' -du FILE.UUE /dev/null")
decnull_b64=$(best "base64 -d FILE.B64 >/dev/null")
cmp -s FILE OUT && cmp -s FILE OUT2 || { echo "decoded files differ" >&2; exit 1; }

echo "file: $mib MiB random; best of $runs runs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'); vector units: $(grep -m1 -ow -e avx2 /proc/cpuinfo || grep -m1 -ow -e ssse3 /proc/cpuinfo || echo none)"
printf '%-34s %8ss\n' "vorn -eu FILE /dev/null" "$enc_vorn" "base64 FILE >/dev/null" "$enc_b64" \
  "cat FILE >/dev/null" "$enc_cat" "vorn -du FILE.UUE OUT" "$dec_vorn" "base64 -d FILE.B64 >OUT2" "$dec_b64" \
  "cat FILE >OUT3 (writing a file)" "$write_cat" "vorn -du FILE.UUE /dev/null" "$decnull_vorn" \
  "base64 -d FILE.B64 >/dev/null" "$decnull_b64"
echo "encode: vorn is $(ratio "$enc_b64" "$enc_vorn")x faster than base64, $(ratio "$enc_vorn" "$enc_cat")x the time of cat"
echo "decode: vorn is $(ratio "$dec_b64" "$dec_vorn")x faster than base64 -d (to a file), $(ratio "$decnull_b64" "$decnull_vorn")x (to /dev/null)"
echo "peak memory: encode $(peak "'$vorn' -eu FILE /dev/null") KiB, decode $(peak "'$vorn' -du FILE.UUE OUT") KiB"
