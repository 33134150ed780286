#!/usr/bin/env bash
# Round-trips a sparse file larger than 4 GiB through each method and compares it, printing
# time and peak memory of every run. Needs about 11 GiB free in the work folder.
# Usage: bench/largefile.sh [path/to/vorn] [work folder]
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/vorn-large-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# 4 GiB + 3 bytes, mostly holes, with random data around the 4 GiB and 2 GiB marks and at the end.
truncate -s $(( (4 << 30) + 3 )) BIG
for at in 0 $(( (2 << 30) - 1000 )) $(( (4 << 30) - 5000 )); do
  head -c 8192 /dev/urandom | dd of=BIG bs=1 seek="$at" conv=notrunc status=none
done
echo "input: $(stat -c %s BIG) bytes"

run() {  # the vorn command line
  /usr/bin/time -o time.txt -f "%e s, peak %M KiB" "$@" >/dev/null
  printf '%-22s %s\n' "vorn $2 $3 $4" "$(cat time.txt)"
}
for letter in u q x; do
  run "$vorn" "-e$letter" BIG BIG.ENC
  run "$vorn" "-d$letter" BIG.ENC BACK
  cmp BIG BACK && echo "-e$letter/-d$letter: identical"
  rm -f BIG.ENC BACK
done
