#!/usr/bin/env bash
# Whole-process timings of what users meet, next to cat (the copy floor), coreutils base64 and
# a floor program for many small files, with the page cache warm, each ratio printed against
# its target. The commands take turns within every round, in a new random order each time, so
# a change in the machine's load touches all of them alike; each starts after a sync, so none
# meets the writeback of another's output. Each ratio is the median over the rounds of the
# ratio within a round (paired).
#
# A new file costs what the system charges for fresh pages, and this changes with what it did
# just before: memory just freed by a run is at hand, memory left alone for a few seconds may
# have gone back to the host and must be zeroed again. So every new-file row runs twice per
# round: right after another run, and after a pause of $PAUSE seconds (default 4); both are
# printed.
#
# Usage: bench/compare.sh [path/to/vorn] [size in MiB] [rounds]
# Environment: LARGE=MiB adds the new-file rows on a file of that size (1024 for the 1 GiB
# rows; needs about 4 times that free); PAUSEROUNDS (default 5) rounds of the paused rows;
# FLOOR=path/to/vorn_floor (default: bench/vorn_floor beside vorn); SMALLFILES (default 3000);
# MAILBOX=messages (default 2000, about 200 MB with two or three attachments each; 0: no mailbox
# row; needs python3).
# The work folder is made under $TMPDIR (default /tmp): keep it on the file system users write to.
set -euo pipefail
usage() {
  echo "usage: bench/compare.sh [path/to/vorn] [size in MiB] [rounds]" >&2
  exit 2
}
# The first word names the binary: a number there is a size given without it.
[ -x "${1:-build/vorn}" ] && [ ! -d "${1:-build/vorn}" ] || usage
[[ "${2:-64}" =~ ^[0-9]+$ ]] && [[ "${3:-11}" =~ ^[0-9]+$ ]] || usage
vorn=$(realpath "${1:-build/vorn}")
mib=${2:-64}
rounds=${3:-11}
pauserounds=${PAUSEROUNDS:-5}
pause=${PAUSE:-4}
large=${LARGE:-0}
floor=${FLOOR:-$(dirname "$vorn")/bench/vorn_floor}
smallfiles=${SMALLFILES:-3000}
mailbox=${MAILBOX:-2000}
smallruns=1000
smallrounds=3
methods=(u q x b)
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Written in blocks of 1 MiB, as most programs write large files: a file written in small
# pieces sits in the page cache in smaller folios and takes longer to read, for cat as well.
dd if=/dev/urandom of=FILE bs=1M count="$mib" iflag=fullblock status=none
dd if=/dev/urandom of=MID bs=1M count=1 iflag=fullblock status=none
head -c 1024 /dev/urandom >SMALL
base64 FILE >FILE.B64
for l in "${methods[@]}"; do "$vorn" -e$l FILE FILE.$l >/dev/null; done
cp FILE.u FILE.UUE
# The same file in parts of 750k, as a posting in mails (in order, and shuffled).
"$vorn" -eu --quiet --split=750k FILE PARTS >/dev/null
cat PARTS.* >PARTS.INORDER
ls PARTS.[0-9]* 2>/dev/null | shuf --random-source=FILE | xargs cat >PARTS.SHUFFLED
rm -f PARTS.[0-9]*
# The same file as a posting in about 90 numbered articles, each with its headers and a
# signature, as news readers saved them (in order, and shuffled).
lines=$(wc -l <FILE.UUE)
per=$(((lines + 89) / 90))
articles=$(((lines + per - 1) / per))
awk -v per="$per" -v n="$articles" '(NR - 1) % per == 0 {
    if (out) { printf "\n-- \nposter\n" >out; close(out) }
    k = int((NR - 1) / per) + 1; out = sprintf("ARTICLE.%03d", k)
    printf "From: poster@example.org\nNewsgroups: alt.binaries.test\nSubject: FILE (%d/%d)\n\n", k, n >out
  }
  { print >out }
  END { printf "\n-- \nposter\n" >out }' FILE.UUE
cat ARTICLE.* >POSTING.INORDER
ls ARTICLE.* | shuf --random-source=FILE | xargs cat >POSTING.SHUFFLED
rm -f ARTICLE.*
# cat writes them in its own small blocks: copied once more in blocks of 1 MiB, as the whole
# file is written, so a row compares the decode and not how the page cache holds its input.
for f in PARTS.INORDER PARTS.SHUFFLED POSTING.INORDER POSTING.SHUFFLED; do
  dd if=$f of=$f.1M bs=1M status=none && mv $f.1M $f
done
"$vorn" -eu MID MID.UUE >/dev/null
"$vorn" -eu SMALL SMALL.UUE >/dev/null
base64 SMALL >SMALL.B64
# The same data as a mail attachment: a MIME part in lines of 76, as mail programs write it.
# Copied once more in blocks of 1 MiB, as the others are written.
{ printf 'MIME-Version: 1.0\nContent-Type: application/octet-stream; name="FILE"\n'
  printf 'Content-Transfer-Encoding: base64\n\n'; cat FILE.B64; } >EML
dd if=EML of=FILE.EML bs=1M status=none && rm EML
"$vorn" -d FILE.EML MIMEOUT >/dev/null && cmp -s FILE MIMEOUT || { echo "the MIME part decodes wrong" >&2; exit 1; }
if [ "$large" -gt 0 ]; then
  dd if=/dev/urandom of=LARGE bs=1M count="$large" iflag=fullblock status=none
  "$vorn" -eu LARGE LARGE.UUE >/dev/null
fi
# A digest of many small files, each under its own name.
if [ -x "$floor" ]; then
  body=$(sed '1d' SMALL.UUE)
  for i in $(seq "$smallfiles"); do printf 'begin 644 f%s\n%s\n' "$i" "$body"; done >DIGEST
fi
# A mailbox of messages with base64 attachments of 1 to 70 KiB, as mail programs write them.
if [ "$mailbox" -gt 0 ] && command -v python3 >/dev/null; then
  python3 - "$mailbox" <<'PY'
import base64, os, random, sys
random.seed(7)
with open("MBOX", "w") as out:
    n = 0
    for m in range(int(sys.argv[1])):
        b = f"==b{m}"
        out.write(f"From s{m}@example.com Fri Jan  1 00:00:00 2027\nFrom: s{m}@example.com\n"
                  f"Subject: message {m}\nMIME-Version: 1.0\n"
                  f"Content-Type: multipart/mixed; boundary=\"{b}\"\n\n"
                  f"--{b}\nContent-Type: text/plain\n\nHello {m}\n")
        for _ in range(2 if m % 25 else 3):
            n += 1
            out.write(f"--{b}\nContent-Type: application/octet-stream; name=\"a{n}.bin\"\n"
                      "Content-Transfer-Encoding: base64\n"
                      f"Content-Disposition: attachment; filename=\"a{n}.bin\"\n\n")
            out.write(base64.encodebytes(os.urandom(random.randint(1000, 72000))).decode())
        out.write(f"--{b}--\n\n")
PY
fi
# Input names of these lengths: the begin line, and so where the body starts in the output,
# depends on them.
namelengths=(1 9 20 36 100)
for n in "${namelengths[@]}"; do
  name=$(printf '%*s' "$n" '' | tr ' ' 'f')
  ln FILE "$name"
  names[n]=$name
done
cat FILE* MID* >/dev/null

# Standard streams, where this vorn takes '-' for them (a vorn without gives no output).
streams=no
if "$vorn" -eu - - <SMALL >probe.uue 2>/dev/null && "$vorn" -du - - <probe.uue >probe 2>/dev/null &&
  cmp -s SMALL probe; then
  streams=yes
fi
rm -f probe probe.uue

declare -A cmd pre times paused
order=()
# add KEY PRE COMMAND [new]: PRE runs untimed before every timed run (removing an output, say);
# a new-file row also runs after a pause. COMMAND is run by sh -c and should exec its program.
add() {
  order+=("$1")
  pre[$1]=$2
  cmd[$1]=$3
  paused[$1]=${4:-}
}
for n in "${namelengths[@]}"; do
  add "enc.new.$n" "rm -f OUT.$n" "exec '$vorn' -eu ${names[$n]} OUT.$n"
  add "enc.old.$n" ":" "exec '$vorn' -eu ${names[$n]} OUT.$n"
done
for l in "${methods[@]}"; do
  add "enc.$l.new" "rm -f E.$l" "exec '$vorn' -e$l FILE E.$l" new
  add "dec.$l.new" "rm -f D.$l" "exec '$vorn' -d$l FILE.$l D.$l" new
  add "enc.$l.null" ":" "exec '$vorn' -e$l FILE /dev/null"
  add "dec.$l.null" ":" "exec '$vorn' -d$l FILE.$l /dev/null"
done
# A large file on several threads (the default from 32 MiB: the processors up to 8).
threadcounts=(1 2 4 8)
for n in "${threadcounts[@]}"; do
  add "enc.t$n.new" "rm -f ET" "exec '$vorn' -eu --threads=$n FILE ET"
  add "dec.t$n.new" "rm -f DT" "exec '$vorn' -du --threads=$n FILE.UUE DT"
  add "enc.t$n.null" ":" "exec '$vorn' -eu --threads=$n FILE /dev/null"
  add "dec.t$n.null" ":" "exec '$vorn' -du --threads=$n FILE.UUE /dev/null"
  if [ "$large" -gt 0 ]; then
    add "large.enc.t$n.new" "rm -f LET" "exec '$vorn' -eu --threads=$n LARGE LET"
    add "large.dec.t$n.new" "rm -f LDT" "exec '$vorn' -du --threads=$n LARGE.UUE LDT"
    add "large.dec.t$n.null" ":" "exec '$vorn' -du --threads=$n LARGE.UUE /dev/null"
  fi
done
add cat.file.new "rm -f CATFILE" "exec cat FILE >CATFILE"
add cat.uue.new "rm -f CATOUT" "exec cat FILE.UUE >CATOUT" new
add cat.uue.old ":" "exec cat FILE.UUE >CATOUT"
add cat.file.null ":" "exec cat FILE >/dev/null"
add cat.uue.null ":" "exec cat FILE.UUE >/dev/null"
add dec.old ":" "exec '$vorn' -du FILE.UUE DEC"
add list.uue ":" "exec '$vorn' -t FILE.UUE"
add parts.whole.new "rm -rf PW && mkdir PW" "cd PW && exec '$vorn' -d ../FILE.UUE"
add parts.inorder.new "rm -rf PI && mkdir PI" "cd PI && exec '$vorn' -d ../PARTS.INORDER"
add parts.shuffled.new "rm -rf PS && mkdir PS" "cd PS && exec '$vorn' -d ../PARTS.SHUFFLED"
add posting.inorder.new "rm -rf PO && mkdir PO" "cd PO && exec '$vorn' -d ../POSTING.INORDER"
add posting.shuffled.new "rm -rf PH && mkdir PH" "cd PH && exec '$vorn' -d ../POSTING.SHUFFLED"
add mime.dec.null ":" "exec '$vorn' -d FILE.EML /dev/null"
add mid.enc.new "rm -f MIDE" "exec '$vorn' -eu MID MIDE" new
add mid.dec.new "rm -f MIDD" "exec '$vorn' -du MID.UUE MIDD" new
add mid.cat.new "rm -f MIDC" "exec cat MID.UUE >MIDC" new
if [ "$large" -gt 0 ]; then
  add large.enc.new "rm -f LE" "exec '$vorn' -eu LARGE LE" new
  add large.dec.new "rm -f LD" "exec '$vorn' -du LARGE.UUE LD" new
  add large.cat.new "rm -f LC" "exec cat LARGE.UUE >LC" new
  add large.cat.null ":" "exec cat LARGE.UUE >/dev/null"
fi
if [ -x "$floor" ]; then
  add dc.new "rm -rf DC && mkdir DC" "cd DC && exec '$vorn' -dc ../DIGEST" new
  add floor.new "rm -rf FL && mkdir FL" "cd FL && exec '$floor' $smallfiles 1024" new
  # Reading, one copy at memory speed, writing: what any encode or decode does at least.
  add pass.file.null ":" "exec '$floor' pass FILE /dev/null"
  add pass.uue.null ":" "exec '$floor' pass FILE.UUE /dev/null"
  add pass.uue.new "rm -f PASSOUT" "exec '$floor' pass FILE.UUE PASSOUT" new
fi
add b64.enc.null ":" "exec base64 FILE >/dev/null"
add b64.dec.new "rm -f B64DEC" "exec base64 -d FILE.B64 >B64DEC"
if [ "$streams" = yes ]; then
  add std.enc.null ":" "exec '$vorn' -eu - - <FILE >/dev/null"
  add std.dec.new "rm -f STDDEC" "exec '$vorn' -du - - <FILE.UUE >STDDEC"
fi

# Microseconds on bash's own clock, read in this shell: a clock read in a command substitution
# would time that subshell's fork and exit too. The command runs in a forked subshell that
# replaces itself with it, with no second shell to start (that cost about 0.8 ms a command,
# paid by every row alike, which pulled each ratio towards 1).
timeone() {  # KEY SUFFIX
  local t0 t1
  sync
  t0=${EPOCHREALTIME/[.,]/}
  (eval "${cmd[$1]}") >/dev/null 2>&1
  t1=${EPOCHREALTIME/[.,]/}
  times[$1$2]+=" $((t1 - t0))"
}
for r in $(seq "$rounds"); do
  for k in $(printf '%s\n' "${order[@]}" | shuf); do
    sh -c "${pre[$k]}"
    timeone "$k" ""
    if [ -n "${paused[$k]}" ] && [ "$r" -le "$pauserounds" ]; then
      sh -c "${pre[$k]}"
      sync
      sleep "$pause"
      timeone "$k" .p
    fi
  done
done
for l in "${methods[@]}"; do cmp -s FILE D.$l || { echo "decoded files differ (-d$l)" >&2; exit 1; }; done
cmp -s FILE DT && cmp -s FILE.UUE ET || { echo "the threads give other bytes" >&2; exit 1; }
cmp -s FILE B64DEC && cmp -s FILE DEC && cmp -s MID MIDD || { echo "decoded files differ" >&2; exit 1; }
cmp -s FILE PI/FILE && cmp -s FILE PS/FILE || { echo "the parts decode to other bytes" >&2; exit 1; }
cmp -s FILE PO/FILE || { echo "the posting decodes to other bytes" >&2; exit 1; }
cmp -s FILE PH/FILE || echo "(this vorn does not order a shuffled posting)" >&2
[ "$large" -eq 0 ] || cmp -s LARGE LD || { echo "decoded large file differs" >&2; exit 1; }
[ ! -x "$floor" ] || cmp -s DC/f$smallfiles SMALL || { echo "-dc made other files" >&2; exit 1; }
[ "$streams" = no ] || cmp -s FILE STDDEC || { echo "decoded standard output differs" >&2; exit 1; }

# 1000 runs on a 1 KiB file, each command in turn, over a few rounds.
declare -A small
smallcmd() {
  case $1 in
    enc) "$vorn" -eu SMALL SMALL.OUT ;;
    dec) "$vorn" -du SMALL.UUE SMALL.DEC ;;
    b64enc) base64 SMALL >SMALL.OUT ;;
    b64dec) base64 -d SMALL.B64 >SMALL.DEC ;;
    noop) "$floor" 0 0 ;;
  esac
}
smallkinds=(enc b64enc dec b64dec)
# The floor program making no file: what starting a static program costs, the bound of
# these rows.
[ ! -x "$floor" ] || smallkinds+=(noop)
for _ in $(seq "$smallrounds"); do
  for k in $(printf '%s\n' "${smallkinds[@]}" | shuf); do
    sync
    t0=${EPOCHREALTIME/[.,]/}
    for _ in $(seq "$smallruns"); do smallcmd "$k"; done >/dev/null 2>&1
    t1=${EPOCHREALTIME/[.,]/}
    small[$k]+=" $((t1 - t0))"
  done
done

median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The median of the ratios a_i / b_i of two lists of the same rounds.
pairedratio() {
  paste <(tr ' ' '\n' <<<"$1" | sed '/^$/d') <(tr ' ' '\n' <<<"$2" | sed '/^$/d') |
    awk '{printf "%.6f\n", $1 / $2}' | sort -g | awk '{v[NR] = $1} END {printf "%.2f", v[int((NR + 1) / 2)]}'
}
seconds() { awk -v us="$1" 'BEGIN{printf "%.4f", us / 1e6}'; }

fails=0
verdict() {  # RATIO LIMIT [min]
  if [ "${3:-max}" = min ]; then awk -v r="$1" -v l="$2" 'BEGIN{print (r >= l) ? "ok" : "MISSED"}'
  else awk -v r="$1" -v l="$2" 'BEGIN{print (r <= l) ? "ok" : "MISSED"}'; fi
}
show() {  # LABEL RATIO LIMIT [min]
  local v
  v=$(verdict "$2" "$3" "${4:-max}")
  printf '  %-66s %6sx  (target %s %sx) %s\n' "$1" "$2" "$([ "${4:-max}" = min ] && echo '>=' || echo '<=')" "$3" "$v"
  [ "$v" = ok ] || fails=$((fails + 1))
}
# check LABEL A B LIMIT [min]: the paired ratio A/B against LIMIT; for new-file rows also the
# ratio of the runs after a pause.
check() {
  show "$1" "$(pairedratio "${times[$2]}" "${times[$3]}")" "$4" "${5:-max}"
  if [ -n "${times[$2.p]:-}" ] && [ -n "${times[$3.p]:-}" ]; then
    show "  the same after a ${pause} s pause" "$(pairedratio "${times[$2.p]}" "${times[$3.p]}")" "$4" "${5:-max}"
  fi
}

echo "vorn: $vorn"
echo "file: $mib MiB random; $rounds rounds ($pauserounds of them also after a ${pause} s pause); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) processors; vector units: $(grep -m1 -ow -e avx2 /proc/cpuinfo || grep -m1 -ow -e ssse3 /proc/cpuinfo || echo none); work folder on $(findmnt -no FSTYPE -T . 2>/dev/null || echo '?')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); memory: $(free -m | awk '/^Mem:/{print $3 " MiB used, " $4 " MiB free, " $6 " MiB cache"}'); transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo '?')"
echo "medians (right after a run / after a pause):"
for k in "${order[@]}"; do
  c=${cmd[$k]//\'$vorn\'/vorn}
  c=${c//\'$floor\'/vorn_floor}
  c=${c#exec }
  c=${c/"&& exec "/"&& "}
  case $k in enc.*.*) n=${k##*.} && [[ $n =~ ^[0-9]+$ ]] && c=${c/${names[$n]}/NAME$n} ;; esac
  case ${pre[$k]} in rm*) c="$c (new)" ;; *) case $c in */dev/null) ;; *) c="$c (existing)" ;; esac ;; esac
  p=""
  [ -z "${times[$k.p]:-}" ] || p=" / $(seconds "$(median "${times[$k.p]}")")s"
  printf '  %-50s %8ss%s\n' "$c" "$(seconds "$(median "${times[$k]}")")" "$p"
done
[ "$streams" = yes ] || echo "  (this vorn takes no '-' for the standard streams: those forms are left out)"
declare -A med
for k in "${smallkinds[@]}"; do med[$k]=$(median "${small[$k]}"); done
printf '  %-50s %8ss\n' "$smallruns x vorn -eu SMALL SMALL.OUT (1 KiB)" "$(seconds "${med[enc]}")" \
  "$smallruns x base64 SMALL >SMALL.OUT" "$(seconds "${med[b64enc]}")" \
  "$smallruns x vorn -du SMALL.UUE SMALL.DEC" "$(seconds "${med[dec]}")" \
  "$smallruns x base64 -d SMALL.B64 >SMALL.DEC" "$(seconds "${med[b64dec]}")"
[ ! -x "$floor" ] || printf '  %-50s %8ss\n' "$smallruns x vorn_floor 0 0 (nothing)" "$(seconds "${med[noop]}")"

echo "targets:"
for l in "${methods[@]}"; do
  check "-e$l to a new file / cat FILE.UUE >NEW" "enc.$l.new" cat.uue.new 0.90
done
for l in "${methods[@]}"; do
  check "-d$l to a new file / cat FILE.UUE >NEW" "dec.$l.new" cat.uue.new 0.90
done
if [ "$large" -gt 0 ]; then
  check "$large MiB: -eu to a new file / cat FILE.UUE >NEW" large.enc.new large.cat.new 0.75
  check "$large MiB: -du to a new file / cat FILE.UUE >NEW" large.dec.new large.cat.new 0.75
fi
# Several threads: each count next to cat and next to one thread (no targets of their own: the
# rows above and below take the default).
threadrow() {  # LABEL A B
  printf '  %-66s %6sx  (threads)\n' "$1" "$(pairedratio "${times[$2]}" "${times[$3]}")"
}
for n in "${threadcounts[@]}"; do
  threadrow "-eu --threads=$n to a new file / cat FILE >NEW" "enc.t$n.new" cat.file.new
  threadrow "-du --threads=$n to a new file / cat FILE.UUE >NEW" "dec.t$n.new" cat.uue.new
  threadrow "-eu --threads=$n to /dev/null / cat FILE >/dev/null" "enc.t$n.null" cat.file.null
  threadrow "-du --threads=$n to /dev/null / cat FILE.UUE >/dev/null" "dec.t$n.null" cat.uue.null
  if [ "$n" -gt 1 ]; then
    threadrow "  -du --threads=$n / --threads=1, to a new file" "dec.t$n.new" dec.t1.new
    threadrow "  -du --threads=$n / --threads=1, to /dev/null" "dec.t$n.null" dec.t1.null
  fi
  if [ "$large" -gt 0 ]; then
    threadrow "$large MiB: -eu --threads=$n to a new file / cat FILE.UUE >NEW" "large.enc.t$n.new" large.cat.new
    threadrow "$large MiB: -du --threads=$n to a new file / cat FILE.UUE >NEW" "large.dec.t$n.new" large.cat.new
    threadrow "$large MiB: -du --threads=$n to /dev/null / cat FILE.UUE >/dev/null" "large.dec.t$n.null" large.cat.null
  fi
done
check "$mib MiB in parts of 750k, in order / the whole file, to new files" parts.inorder.new parts.whole.new 1.3
check "$mib MiB in parts of 750k, shuffled / the whole file, to new files" parts.shuffled.new parts.whole.new 2.0
check "$mib MiB posting in $articles numbered articles, in order / the whole file, new files" posting.inorder.new parts.whole.new 1.3
check "$mib MiB posting in $articles numbered articles, shuffled / the whole file, new files" posting.shuffled.new parts.whole.new 2.0
check "1 MiB: -eu to a new file / cat MID.UUE >NEW" mid.enc.new mid.cat.new 1.05
check "1 MiB: -du to a new file / cat MID.UUE >NEW" mid.dec.new mid.cat.new 1.05
if [ -x "$floor" ]; then
  check "-dc on $smallfiles files of 1 KiB / vorn_floor" dc.new floor.new 1.25
else
  echo "  (no $floor: the -dc row is left out; build with -DVORN_BENCH=ON)"
fi
for l in "${methods[@]}"; do
  check "-e$l to /dev/null / cat FILE >/dev/null" "enc.$l.null" cat.file.null 1.35
  check "-d$l to /dev/null / cat FILE.UUE >/dev/null" "dec.$l.null" cat.uue.null 1.35
done
if [ -x "$floor" ]; then
  # Floors, not targets: a program that reads, copies once and writes, next to cat.
  floorrow() {  # LABEL A B
    printf '  %-66s %6sx  (floor)\n' "$1" "$(pairedratio "${times[$2]}" "${times[$3]}")"
    if [ -n "${times[$2.p]:-}" ] && [ -n "${times[$3.p]:-}" ]; then
      printf '  %-66s %6sx  (floor)\n' "  the same after a ${pause} s pause" "$(pairedratio "${times[$2.p]}" "${times[$3.p]}")"
    fi
  }
  floorrow "vorn_floor pass FILE /dev/null / cat FILE >/dev/null" pass.file.null cat.file.null
  floorrow "vorn_floor pass FILE.UUE /dev/null / cat FILE.UUE >/dev/null" pass.uue.null cat.uue.null
  floorrow "vorn_floor pass FILE.UUE NEW / cat FILE.UUE >NEW" pass.uue.new cat.uue.new
fi
check "-t FILE.UUE (list and test) / -du FILE.UUE /dev/null" list.uue dec.u.null 1.10
check "-d of a MIME base64 part to /dev/null / -db FILE.B64 /dev/null" mime.dec.null dec.b.null 1.10
show "$smallruns runs on 1 KiB: encode / base64" \
  "$(awk -v a="${med[enc]}" -v b="${med[b64enc]}" 'BEGIN{printf "%.2f", a / b}')" 0.65
show "$smallruns runs on 1 KiB: decode / base64 -d" \
  "$(awk -v a="${med[dec]}" -v b="${med[b64dec]}" 'BEGIN{printf "%.2f", a / b}')" 0.65
if [ -x "$floor" ]; then
  printf '  %-66s %6sx  (the floor of the two rows above)\n' "$smallruns runs of a static program doing nothing / base64" \
    "$(awk -v a="${med[noop]}" -v b="${med[b64enc]}" 'BEGIN{printf "%.2f", a / b}')"
fi
# Rows of earlier targets, kept so that nothing slips back.
fastest=""
for n in "${namelengths[@]}"; do
  t=$(median "${times[enc.new.$n]}")
  if [ -z "$fastest" ] || [ "$t" -lt "$fastest" ]; then fastest=$t fastestname=$n; fi
done
for n in "${namelengths[@]}"; do
  check "encode to a new file, $n-character name / $fastestname-character name" "enc.new.$n" "enc.new.$fastestname" 1.10
done
check "decode to an existing file / cat FILE.UUE >EXISTING" dec.old cat.uue.old 1.1
check "encode to an existing file, 100-character name / cat FILE.UUE >EXISTING" enc.old.100 cat.uue.old 1.3
if [ "$streams" = yes ]; then
  check "vorn -eu - - <FILE >/dev/null / cat FILE >/dev/null" std.enc.null cat.file.null 1.35
  check "vorn -du - - <FILE.UUE >NEW / cat FILE.UUE >NEW" std.dec.new cat.uue.new 1.1
fi
check "base64 / vorn -eu, encode to /dev/null" b64.enc.null enc.u.null 8 min
check "base64 / vorn -eb, encode to /dev/null" b64.enc.null enc.b.null 8 min

# System calls of a small run, as strace counts them (execve included).
if command -v strace >/dev/null; then
  strace -f -c -o calls.txt "$vorn" -eu SMALL /dev/null >/dev/null 2>&1
  # % time, seconds, usecs/call, calls, errors (may be empty), total
  calls=$(awk '$NF == "total" {print $4}' calls.txt)
  printf '  %-66s %6s    (target <= 25) %s\n' "system calls of vorn -eu SMALL /dev/null" "$calls" \
    "$([ "$calls" -le 25 ] && echo ok || echo MISSED)"
  [ "$calls" -le 25 ] || fails=$((fails + 1))
else
  echo "  (no strace: the system calls of a small run are not counted)"
fi

# Peak resident memory in KiB, every method on an empty, a small and the large file, to a file
# and to /dev/null.
peak() { /usr/bin/time -o "$work/peak.txt" -f %M sh -c "exec $1" >/dev/null 2>&1; cat "$work/peak.txt"; }
: >EMPTY
worst=0
for f in EMPTY SMALL MID FILE; do
  for l in "${methods[@]}"; do
    "$vorn" -e$l $f $f.$l >/dev/null
    for out in $f.out /dev/null; do
      for k in "-e$l $f" "-d$l $f.$l"; do
        # A decode refuses an outfile that holds an encoded file: each run starts afresh.
        [ "$out" = /dev/null ] || rm -f "$out"
        kib=$(peak "'$vorn' --threads=1 $k $out")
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
printf '  %-66s %6s KiB (target <= 4096 KiB) %s\n' "peak memory on one thread, largest: $worstrun" "$worst" \
  "$([ "$worst" -le 4096 ] && echo ok || echo MISSED)"
[ "$worst" -le 4096 ] || fails=$((fails + 1))
# What each thread past the first adds: 8 threads next to one, on the 64 MiB file.
worstthread=0
for k in "-eu FILE" "-du FILE.UUE"; do
  for out in NEW /dev/null; do
    [ "$out" = /dev/null ] || rm -f "$out"
    one=$(peak "'$vorn' --threads=1 $k $out")
    [ "$out" = /dev/null ] || rm -f "$out"
    eight=$(peak "'$vorn' --threads=8 $k $out")
    each=$(( (eight - one) / 7 ))
    if [ "$each" -gt "$worstthread" ]; then worstthread=$each worstthreadrun="vorn --threads=8 $k $out"; fi
  done
done
printf '  %-66s %6s KiB (target <= 4096 KiB) %s\n' "peak memory per thread past the first: $worstthreadrun" "$worstthread" \
  "$([ "$worstthread" -le 4096 ] && echo ok || echo MISSED)"
[ "$worstthread" -le 4096 ] || fails=$((fails + 1))
if [ -f MBOX ]; then
  rm -rf MB && mkdir MB
  kib=$(cd MB && peak "'$vorn' -dc ../MBOX")
  files=$(find MB -type f | wc -l)
  printf '  %-66s %6s KiB (target <= 4096 KiB) %s\n' \
    "peak memory, vorn -dc of a mailbox ($mailbox messages, $files files)" "$kib" \
    "$([ "$kib" -le 4096 ] && echo ok || echo MISSED)"
  [ "$kib" -le 4096 ] || fails=$((fails + 1))
fi
echo "$fails target(s) missed"
