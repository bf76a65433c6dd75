#!/usr/bin/env bash
# Counts the arm64 instructions that one call of each field kernel executes inside the package's
# library, on one instruction-set path (ZELK_ISA, default plain), under qemu's user-mode
# emulation, for comparing paths and builds. Run tools/check-arm64.sh with ZELK_WORK first: this
# reuses its root file system, tools and arm64 build, in ZELK_WORK/arm64.
#
#   ZELK_WORK=dir bash tools/count-arm64.sh [P R C]     (default shape 32 256 128)
#
# qemu 7.2 as Debian builds it statically has no plugins, so the count comes from its logs:
# `-d in_asm` gives the instructions of every block it translates, `-d exec,nochain` a line for
# every block it runs, and `-dfilter` keeps only the library's own code (its mapping, read from
# /proc/self/maps in a first run; address randomisation is off, so the second run maps it at the
# same place, which is checked). A call is counted as the difference between a run that calls
# the kernel twice and one that calls it once, so loading and first-call set-up drop out. Time
# spent in R (allocations, respLmParam's R objects) and in libc is not counted. The kernels:
# predRsquaredSum (unitVariance = FALSE), iodaSumC, respLmParam (predictor row 0), and the
# pairwise r2 score (field_scores_values with use = "pairwise.complete.obs") on the same field
# with 1% of its response values NA.
#
# Under emulation this is the only figure of arm64 speed there is: instructions executed, not
# time, and none of the library's time in memory.
set -uo pipefail
cd "$(dirname "$0")/.."
say() { echo "[count] $*"; }
work=${ZELK_WORK:?set ZELK_WORK to the folder a tools/check-arm64.sh run kept its work in}/arm64
root=$work/root proot=$work/tools/proot qemu=$work/tools/qemu-aarch64-static
[ -x "$proot" ] && [ -x "$qemu" ] && [ -d "$root/zelk/lib/Zelk" ] \
  || { say "no arm64 root with Zelk installed in $work: run tools/check-arm64.sh first"; exit 1; }
isa=${ZELK_ISA:-plain}
shape=("${1:-32}" "${2:-256}" "${3:-128}")

# guest QEMU_ARGS CMD...: runs CMD in the arm64 root as the unprivileged user (nobody when this
# runs as root, as in tools/check-arm64.sh), with address randomisation off, qemu given QEMU_ARGS.
as_guest=() guest_owner="$(id -u):$(id -g)"
[ "$(id -u)" -eq 0 ] && as_guest=(setpriv --reuid=65534 --regid=65534 --clear-groups) guest_owner=65534:65534
guest() {
  local qemu_args=$1
  shift
  setarch "$(uname -m)" -R "${as_guest[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 ZELK_ISA="$isa" \
    "$proot" -0 -q "$qemu $qemu_args" -r "$root" -b /dev -b /proc -w / "$@"
}

cat > "$root/zelk/count.R" <<'EOF'
# count.R KERNEL CALLS P R C: the library's mapping on stderr, then CALLS calls of KERNEL.
a <- commandArgs(trailingOnly = TRUE)
library(Zelk, lib.loc = "/zelk/lib")
maps <- readLines("/proc/self/maps")
text <- grep("Zelk\\.so", maps, value = TRUE)
text <- text[grepl(" r-xp ", text)]
set.seed(1)
d <- as.integer(a[3:5])
pred <- matrix(floor(runif(d[1] * d[3]) * 64) / 8, d[1])
resp <- matrix(floor(runif(d[2] * d[3]) * 64) / 8, d[2])
gappy <- resp
gappy[sample(length(gappy), round(length(gappy) / 100))] <- NA
f <- switch(a[1],
  predRsquaredSum = function() .Call("Zelk_predRsquaredSum", pred, resp, FALSE, PACKAGE = "Zelk"),
  iodaSumC = function() .Call("Zelk_iodaSumC", pred, resp, PACKAGE = "Zelk"),
  respLmParam = function() .Call("Zelk_respLmParam", pred, resp, 0L, PACKAGE = "Zelk"),
  pairwiseR2 = function() Zelk:::field_scores_values(pred, gappy, "r2", "pairwise.complete.obs"))
for (i in seq_len(as.integer(a[2]))) invisible(f())
cat(sub("^([0-9a-f]+)-([0-9a-f]+) .*$", "0x\\1..0x\\2", text), "\n", file = stderr())
EOF
chown "$guest_owner" "$root/zelk/count.R"

# The instructions executed in the filtered range, from one log of in_asm and exec lines.
count_log() {
  awk '
    function bare(a) { sub(/^0x/, "", a); sub(/^0+/, "", a); return a }
    /^IN:/ { inblock = 1; pc = ""; next }
    inblock && /^0x[0-9a-f]+:/ { if (pc == "") pc = bare(substr($1, 1, length($1) - 1)); size[pc]++; next }
    inblock && /^$/ { inblock = 0; next }
    /^Trace / { match($0, /\[[^]]*\]/); split(substr($0, RSTART + 1, RLENGTH - 2), f, "/"); runs[bare(f[2])]++ }
    END {
      total = 0; missing = 0
      for (p in runs) { if (p in size) total += runs[p] * size[p]; else missing += runs[p] }
      printf "%d %d\n", total, missing
    }' "$1"
}

say "ISA path $isa, shape ${shape[*]} (pred rows x resp rows x columns)"
# The path and popcount the library chose in the guest, as it reports them.
# shellcheck disable=SC2016
chosen=$(guest "" /usr/bin/Rscript -e 'library(Zelk, lib.loc = "/zelk/lib"); p <- .Call("Zelk_pathC", PACKAGE = "Zelk"); cat(p$path, p$popcount, "\n")' 2>/dev/null | tail -n 1)
read -r chosen_path chosen_popcount <<< "$chosen"
say "the library took path ${chosen_path:-?}, popcount ${chosen_popcount:-?}"
[ "$chosen_path" = "$isa" ] || { say "ZELK_ISA=$isa was not the path taken: the counts would be another path's"; exit 1; }
first=$(guest "" /usr/bin/Rscript /zelk/count.R predRsquaredSum 0 "${shape[@]}" 2>&1 >/dev/null | tail -n 1 | tr -d ' ')
[ -n "$first" ] || { say "could not read the library's mapping"; exit 1; }
say "library text at $first"
for kernel in predRsquaredSum iodaSumC respLmParam pairwiseR2; do
  declare -A total=()
  for calls in 1 2; do
    log=$root/tmp/qemu-$kernel-$calls.log
    rm -f "$root"/tmp/qemu-"$kernel"-"$calls".log*
    range=$(guest "-d in_asm,exec,nochain -dfilter $first -D /tmp/qemu-$kernel-$calls.log.%d" \
      /usr/bin/Rscript /zelk/count.R "$kernel" "$calls" "${shape[@]}" 2>&1 >/dev/null | tail -n 1 | tr -d ' ')
    [ "$range" = "$first" ] || { say "$kernel: the library moved ($range), the count would be wrong"; exit 1; }
    biggest=$(ls -S "$root"/tmp/qemu-"$kernel"-"$calls".log.* | head -n 1)
    read -r n missing < <(count_log "$biggest")
    [ "$missing" -eq 0 ] || say "$kernel: $missing block runs without a translation in the log"
    total[$calls]=$n
    [ -n "${KEEP_LOGS:-}" ] || rm -f "$root"/tmp/qemu-"$kernel"-"$calls".log.*
  done
  say "$kernel: $(( total[2] - total[1] )) instructions per call (one call and set-up: ${total[1]})"
done
