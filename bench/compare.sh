#!/usr/bin/env bash
# Whole-process timings of what users meet, next to cat (the copy floor) and coreutils base64,
# on one random file with the page cache warm, each ratio printed against its target. The
# commands take turns within every round, in a new random order each time, so
# a change in the machine's load touches all of them alike; each starts after a sync, so none
# meets the writeback of another's output. Each figure is the median over the rounds.
# Usage: bench/compare.sh [path/to/vorn] [size in MiB] [rounds]
# The work folder is made under $TMPDIR (default /tmp): keep it on the file system users write to.
set -euo pipefail
vorn=$(realpath "${1:-build/vorn}")
mib=${2:-64}
rounds=${3:-15}
smallruns=1000
smallrounds=3
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Written in blocks of 1 MiB, as most programs write large files: a file written in small
# pieces sits in the page cache in smaller folios and takes longer to read, for cat as well.
dd if=/dev/urandom of=FILE bs=1M count="$mib" iflag=fullblock status=none
head -c 1024 /dev/urandom >SMALL
base64 FILE >FILE.B64
"$vorn" -eu FILE FILE.UUE >/dev/null
"$vorn" -eb FILE FILE.VB64 >/dev/null
"$vorn" -eu SMALL SMALL.UUE >/dev/null
base64 SMALL >SMALL.B64
# Input names of these lengths: the begin line, and so where the body starts in the output,
# depends on them.
namelengths=(1 9 20 36 100)
for n in "${namelengths[@]}"; do
  name=$(printf '%*s' "$n" '' | tr ' ' 'f')
  ln FILE "$name"
  names[n]=$name
done
cat FILE FILE.B64 FILE.UUE >/dev/null

# Standard streams, where this vorn takes '-' for them (a vorn without gives no output).
streams=no
if "$vorn" -eu - - <SMALL >probe.uue 2>/dev/null && "$vorn" -du - - <probe.uue >probe 2>/dev/null &&
  cmp -s SMALL probe; then
  streams=yes
fi
rm -f probe probe.uue

declare -A cmd pre times
order=()
# add KEY PRE COMMAND: PRE runs untimed before every timed run (removing an output, say).
add() {
  order+=("$1")
  pre[$1]=$2
  cmd[$1]=$3
}
for n in "${namelengths[@]}"; do
  add "enc.new.$n" "rm -f OUT.$n" "'$vorn' -eu ${names[$n]} OUT.$n"
  add "enc.old.$n" ":" "'$vorn' -eu ${names[$n]} OUT.$n"
done
add cat.uue.new "rm -f CATOUT" "cat FILE.UUE >CATOUT"
add cat.uue.old ":" "cat FILE.UUE >CATOUT"
add cat.file.null ":" "cat FILE >/dev/null"
add cat.uue.null ":" "cat FILE.UUE >/dev/null"
add dec.new "rm -f DEC" "'$vorn' -du FILE.UUE DEC"
add dec.old ":" "'$vorn' -du FILE.UUE DEC"
add enc.null ":" "'$vorn' -eu FILE /dev/null"
add dec.null ":" "'$vorn' -du FILE.UUE /dev/null"
add b64.enc.null ":" "base64 FILE >/dev/null"
add b64.dec.new "rm -f B64DEC" "base64 -d FILE.B64 >B64DEC"
add enc64.null ":" "'$vorn' -eb FILE /dev/null"
add dec64.new "rm -f DEC64" "'$vorn' -db FILE.VB64 DEC64"
if [ "$streams" = yes ]; then
  add std.enc.null ":" "'$vorn' -eu - - <FILE >/dev/null"
  add std.dec.new "rm -f STDDEC" "'$vorn' -du - - <FILE.UUE >STDDEC"
fi

# Microseconds on bash's own clock: no extra process is timed, and the small shell that runs
# the command replaces itself with it.
clock() { echo "${EPOCHREALTIME/[.,]/}"; }
for _ in $(seq "$rounds"); do
  for k in $(printf '%s\n' "${order[@]}" | shuf); do
    sh -c "${pre[$k]}"
    sync
    t0=$(clock)
    sh -c "exec ${cmd[$k]}" >/dev/null 2>&1
    t1=$(clock)
    times[$k]+=" $((t1 - t0))"
  done
done
if ! cmp -s FILE DEC || ! cmp -s FILE B64DEC || ! cmp -s FILE DEC64; then echo "decoded files differ" >&2 && exit 1; fi
[ "$streams" = no ] || cmp -s FILE STDDEC || { echo "decoded standard output differs" >&2; exit 1; }

# 1000 runs on a 1 KiB file, each command in turn, over a few rounds.
declare -A small
smallcmd() {
  case $1 in
    enc) "$vorn" -eu SMALL SMALL.OUT ;;
    dec) "$vorn" -du SMALL.UUE SMALL.DEC ;;
    b64enc) base64 SMALL >SMALL.OUT ;;
    b64dec) base64 -d SMALL.B64 >SMALL.DEC ;;
  esac
}
for _ in $(seq "$smallrounds"); do
  for k in $(printf '%s\n' enc b64enc dec b64dec | shuf); do
    sync
    t0=$(clock)
    for _ in $(seq "$smallruns"); do smallcmd "$k"; done >/dev/null 2>&1
    t1=$(clock)
    small[$k]+=" $((t1 - t0))"
  done
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
declare -A med
for k in "${order[@]}"; do med[$k]=$(median "${times[$k]}"); done
for k in enc dec b64enc b64dec; do med[small.$k]=$(median "${small[$k]}"); done

seconds() { awk -v us="$1" 'BEGIN{printf "%.4f", us / 1e6}'; }
# check LABEL A B LIMIT [min]: the ratio A/B against LIMIT (at most, or at least with min).
fails=0
check() {
  local r verdict
  r=$(awk -v a="$2" -v b="$3" 'BEGIN{printf "%.2f", a / b}')
  if [ "${5:-max}" = min ]; then
    verdict=$(awk -v r="$r" -v l="$4" 'BEGIN{print (r >= l) ? "ok" : "MISSED"}')
    printf '  %-58s %6sx  (target >= %sx) %s\n' "$1" "$r" "$4" "$verdict"
  else
    verdict=$(awk -v r="$r" -v l="$4" 'BEGIN{print (r <= l) ? "ok" : "MISSED"}')
    printf '  %-58s %6sx  (target <= %sx) %s\n' "$1" "$r" "$4" "$verdict"
  fi
  [ "$verdict" = ok ] || fails=$((fails + 1))
}

echo "vorn: $vorn"
echo "file: $mib MiB random; median of $rounds rounds; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) processors; vector units: $(grep -m1 -ow -e avx2 /proc/cpuinfo || grep -m1 -ow -e ssse3 /proc/cpuinfo || echo none); work folder on $(findmnt -no FSTYPE -T . 2>/dev/null || echo '?')"
for k in "${order[@]}"; do
  c=${cmd[$k]//\'$vorn\'/vorn}
  case $k in enc.*.*) n=${k##*.} && c=${c/${names[$n]}/NAME$n} ;; esac
  case ${pre[$k]} in rm*) c="$c (new)" ;; *) case $c in */dev/null) ;; *) c="$c (existing)" ;; esac ;; esac
  printf '  %-44s %8ss\n' "$c" "$(seconds "${med[$k]}")"
done
[ "$streams" = yes ] || echo "  (this vorn takes no '-' for the standard streams: those forms are left out)"
printf '  %-44s %8ss\n' "$smallruns x vorn -eu SMALL SMALL.OUT (1 KiB)" "$(seconds "${med[small.enc]}")" \
  "$smallruns x base64 SMALL >SMALL.OUT" "$(seconds "${med[small.b64enc]}")" \
  "$smallruns x vorn -du SMALL.UUE SMALL.DEC" "$(seconds "${med[small.dec]}")" \
  "$smallruns x base64 -d SMALL.B64 >SMALL.DEC" "$(seconds "${med[small.b64dec]}")"

echo "targets:"
for kind in new old; do
  fastest=""
  for n in "${namelengths[@]}"; do
    t=${med[enc.$kind.$n]}
    if [ -z "$fastest" ] || [ "$t" -lt "$fastest" ]; then fastest=$t; fi
  done
  what=$([ $kind = new ] && echo "a new" || echo "an existing")
  for n in "${namelengths[@]}"; do
    check "encode to $what file, $n-character name / the fastest name" "${med[enc.$kind.$n]}" "$fastest" 1.10
  done
done
for n in "${namelengths[@]}"; do
  check "encode to a new file, $n-character name / cat FILE.UUE >NEW" "${med[enc.new.$n]}" "${med[cat.uue.new]}" 1.3
done
slowest=0
for n in "${namelengths[@]}"; do
  if [ "${med[enc.old.$n]}" -gt "$slowest" ]; then slowest=${med[enc.old.$n]} slowname=$n; fi
done
check "encode to an existing file, $slowname-character name (slowest) / cat FILE.UUE >EXISTING" \
  "$slowest" "${med[cat.uue.old]}" 1.3
check "decode to a new file / cat FILE.UUE >NEW" "${med[dec.new]}" "${med[cat.uue.new]}" 1.1
check "decode to an existing file / cat FILE.UUE >EXISTING" "${med[dec.old]}" "${med[cat.uue.old]}" 1.1
check "encode to /dev/null / cat FILE >/dev/null" "${med[enc.null]}" "${med[cat.file.null]}" 1.3
check "decode to /dev/null / cat FILE.UUE >/dev/null" "${med[dec.null]}" "${med[cat.uue.null]}" 1.3
if [ "$streams" = yes ]; then
  check "vorn -eu - - <FILE >/dev/null / cat FILE >/dev/null" "${med[std.enc.null]}" "${med[cat.file.null]}" 1.3
  check "vorn -du - - <FILE.UUE >NEW / cat FILE.UUE >NEW" "${med[std.dec.new]}" "${med[cat.uue.new]}" 1.1
fi
check "$smallruns runs on 1 KiB: encode / base64" "${med[small.enc]}" "${med[small.b64enc]}" 0.8
check "$smallruns runs on 1 KiB: decode / base64 -d" "${med[small.dec]}" "${med[small.b64dec]}" 0.8
check "base64 / vorn, encode to /dev/null" "${med[b64.enc.null]}" "${med[enc.null]}" 8 min
check "base64 -d / vorn, decode to a new file" "${med[b64.dec.new]}" "${med[dec.new]}" 6 min
check "base64 / vorn -eb, encode to /dev/null" "${med[b64.enc.null]}" "${med[enc64.null]}" 8 min
check "base64 -d / vorn -db, decode to a new file" "${med[b64.dec.new]}" "${med[dec64.new]}" 8 min

# Peak resident memory in KiB, every method on an empty, a small and the large file, to a file
# and to /dev/null.
peak() { /usr/bin/time -o peak.txt -f %M sh -c "exec $1" >/dev/null 2>&1; cat peak.txt; }
: >EMPTY
worst=0
for f in EMPTY SMALL FILE; do
  for l in u q x b; do
    "$vorn" -e$l $f $f.$l >/dev/null
    for out in $f.out /dev/null; do
      for k in "-e$l $f" "-d$l $f.$l"; do
        # A decode refuses an outfile that holds an encoded file: each run starts afresh.
        [ "$out" = /dev/null ] || rm -f "$out"
        kib=$(peak "'$vorn' $k $out")
        if [ "$kib" -gt "$worst" ]; then worst=$kib worstrun="vorn $k $out"; fi
      done
    done
  done
done
if [ "$streams" = yes ]; then
  for k in "-eu - - <FILE >/dev/null" "-du - - <FILE.UUE >STDDEC"; do
    kib=$(peak "'$vorn' $k")
    if [ "$kib" -gt "$worst" ]; then worst=$kib worstrun="vorn $k"; fi
  done
fi
printf '  %-58s %6s KiB (target < 8192 KiB) %s\n' "peak memory, largest: $worstrun" "$worst" \
  "$([ "$worst" -lt 8192 ] && echo ok || echo MISSED)"
[ "$worst" -lt 8192 ] || fails=$((fails + 1))
echo "$fails target(s) missed"
