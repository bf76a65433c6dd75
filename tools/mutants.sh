#!/usr/bin/env bash
# Planted faults: each fault below is applied to a copy of the tree, and `make test` is run in
# that copy; the suite must fail on every one. Run it after changing a kernel or the test
# helpers (make mutants; CI does not).
#
#   bash tools/mutants.sh              the unchanged copy, then every fault
#   bash tools/mutants.sh NAME...      the unchanged copy, then only those faults
#   bash tools/mutants.sh --count      plants every fault in a copy of its own and prints how
#                                      many places each changes, without building or testing
#
# Environment: ZELK_MUTANTS_JOBS (faults tested side by side, default 2), ZELK_WORK=dir (work in
# dir/mutants and keep the copies and logs there; tools/lib.sh, work_dir).
#
# A fault is a small edit written as a pattern over src/ (and, for the faults of the cluster
# split, R/), so that it survives the code moving around; one whose pattern matches nothing, or
# whose copy does not build, is reported as STALE or BROKEN and fails the run just as an
# uncaught one does: the pattern needs updating.
#
# The trap faults are planted for the instruction-set paths this CPU can run, as the library
# itself reports them: Zelk_pathC()$cpu of the unchanged copy's build, which `make test` installs
# into the work folder (its TEST_LIB).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/lib.sh

say() { echo "[mutants] $*"; }

# name -> what the suite must see, and (in the comment) the test that catches it.
declare -A about=(
  # test-series-field-nan-meetings.R: the kernels keep the left operand's NaN
  [leftnan-right-operand]="LeftNaN::add returns the right operand's NaN where both are NaN"
  # test-series-cor.R and the oracle comparisons: NA kept apart from NaN
  [corC-nan-for-na]="Zelk_corC returns NaN where the result is NA"
  # test-entry-conversion.R: arguments that fail differently under warn = 2
  [corC-conversion-order]="Zelk_corC converts x before y"
  # test-series-lm.R and the oracle comparisons
  [lm-t-from-q]="lmC's t statistic from Q / n instead of the centred sum of squares"
  # test-series-field-nan-meetings.R: findudC codes a step by the later value's NaN
  [na-step-either]="is_na_step says NA where either value is NA"
  # test-r-split.R: row_blocks' blocks cover the rows once; test-r-cluster.R: 3 and 5 workers
  [split-unequal-blocks]="row_blocks starts every block at its even share, so unequal blocks over 3 or more workers overlap"
  # test-field-sweep-threads.R: with two failing tasks in a phase the lower one's failure reaches R
  [crew-first-failure]="the crew reports the first task that failed, not the lowest"
  # test-r-cluster.R: a reply that carries another request's tag is never taken for a result
  [cluster-any-tag]="cluster_apply takes a worker's first reply, whatever its tag (read_until)"
  # test-field-paths-isa.R: the child of each path (and, for avx512, the whole suite)
  [trap-baseline]="a trap at the start of every baseline (SSE2) function"
  [trap-avx2]="a trap at the start of every AVX2 function"
  [trap-avx512]="a trap at the start of every AVX-512 function"
)
# In the order they run; the trap faults follow, for the paths the CPU runs.
fixed=(leftnan-right-operand corC-nan-for-na corC-conversion-order lm-t-from-q na-step-either
       split-unequal-blocks crew-first-failure cluster-any-tag)

count_only=0
if [ "${1:-}" = --count ]; then count_only=1; shift; fi
wanted=("$@")
for w in "${wanted[@]}"; do
  [ -n "${about[$w]:-}" ] || { echo "unknown fault '$w'; known: ${!about[*]}" >&2; exit 2; }
done

# edit CODE FILE...: runs the Perl substitution CODE (which returns how many places it changed)
# on each whole file in place; prints the total.
edit() {
  perl -e '
    my $code = shift; my $total = 0;
    for my $f (@ARGV) {
      open my $in, "<", $f or die "$f: $!"; local $/; $_ = <$in>; close $in;
      my $n = eval $code; die $@ if $@; $n ||= 0;
      if ($n) { open my $out, ">", $f or die "$f: $!"; print $out $_; close $out; }
      $total += $n;
    }
    print $total;' "$@"
}

# The rest of a function definition's head up to its body's brace: no semicolon, brace or
# preprocessor line on the way, so declarations, calls and #define lines never match.
body_open='[^;{}#]*?\)\s*(?:const\s*)?\{'

# trap_isa FEATURE [NAMES] FILE...: a trap at the start of every function compiled for
# FEATURE (a prefix of the target name, e.g. avx2), whether its attribute is written out or
# comes from a macro defined as that attribute (field/paths/isa.h's ZELK_PATH_AVX2, ...); and, with
# NAMES (a regex), of every function whose name ends in _NAMES. Prints the number of functions
# trapped.
trap_isa() {
  local feature=$1 names=$2 attr macros markers
  shift 2
  attr="target\s*\(\s*\"${feature}[^\"]*\"\s*[,)]"
  macros=$(perl -ne "print \"\$1\n\" if /^\s*#\s*define\s+(\w+)\s+.*${attr}/" "$@" | sort -u | paste -sd'|' -)
  markers="__attribute__\s*\(\(\s*${attr}[^;{}]*?\)\)|\[\[\s*gnu::${attr}[^;{}]*?\]\]"
  [ -n "$macros" ] && markers="$markers|\b(?:$macros)\b"
  local n m=0
  n=$(edit "s/((?:$markers)${body_open})(?!\s*__builtin_trap)/\$1 __builtin_trap();/g" "$@")
  if [ -n "$names" ]; then
    m=$(edit "s/((?<=[\w*&>])\s+\w*_(?:$names)\s*\(${body_open})(?!\s*__builtin_trap)/\$1 __builtin_trap();/g" "$@")
  fi
  echo $((n + m))
}

# plant NAME DIR: applies the fault to the tree in DIR; prints the number of places changed.
plant() {
  local name=$1 dir=$2 files
  files=$(cd "$dir" && find src -name '*.cpp' -o -name '*.h' | sort)
  (
    cd "$dir" || exit 1
    case $name in
      leftnan-right-operand)
        # The first thing LeftNaN's add does: hand back its right operand's NaN.
        edit 's/(struct\s+LeftNaN\b[^}]*?static\s+(?:inline\s+)?double\s+add\s*\(\s*double\s+\w+\s*,\s*double\s+(\w+)\s*\)\s*\{)/$1 if ($2 != $2) return $2 + 0.0;/' $files ;;
      corC-nan-for-na)
        # The entry point renamed, and a wrapper under its name that turns an NA result into NaN.
        edit 'my $c = s/extern\s+"C"\s+SEXP\s+Zelk_corC\s*\(\s*SEXP\s+(\w+)\s*,\s*SEXP\s+(\w+)\s*\)\s*\{/static SEXP zelk_mutant_corC(SEXP $1, SEXP $2) {/;
              $_ .= "\nextern \"C\" SEXP Zelk_corC(SEXP x, SEXP y) {\n    SEXP r = zelk_mutant_corC(x, y);\n    if (R_IsNA(REAL(r)[0])) REAL(r)[0] = R_NaN;\n    return r;\n}\n" if $c; $c' $files ;;
      corC-conversion-order)
        # In Zelk_corC, the statement that converts y and the one after it that converts x,
        # swapped.
        edit 's/(Zelk_corC\s*\([^)]*\)\s*\{(?:(?!extern\s+"C").)*?)(\n[^\n;]*\(\s*y\s*\)\s*;)(\n[^\n;]*\(\s*x\s*\)\s*;)/$1$3$2/s' $files ;;
      lm-t-from-q)
        # t = b / (s / sqrt(Sdev)) with sqrt(Q / n) in place of sqrt(Sdev), Q formed from the
        # regressor's sums as the slope's denominator is (spread_bracket, series/cor.h).
        edit 's{(\b(?:double\s+t\s*=|return)\s*b\s*/\s*\(\s*s\s*/\s*)[^;\n]+?(\)\s*;)}
               {$1std::sqrt(spread_bracket<Plain>(reg.sums, static_cast<double>(reg.n)) / static_cast<double>(reg.n))$2}' $files ;;
      na-step-either)
        # The body of is_na_step (common/na.h): NA when either value is NA, whichever NaN the
        # later one is.
        edit 's/(\bbool\s+is_na_step\s*\(\s*double\s+(\w+)\s*,\s*double\s+(\w+)\s*\)\s*\{)\s*return\b[^;]*;/$1\n    return is_na($2) || is_na($3);/' $files ;;
      split-unequal-blocks)
        # row_blocks (R/runner.R): each block starts at (b - 1) * (n %/% k) + 1 instead of after
        # the end of the one before; the same for equal blocks and for 2 workers, overlapping
        # for some unequal cuts over 3 or more.
        edit 's{(\brow_blocks\s*<-\s*function\b(?:(?!\n\}).)*?\bstarts\s*<-\s*)c\(\s*0\s*,\s*ends\[-k\]\s*\)\s*\+\s*1}
               {$1(seq_len(k) - 1) * (n %/% k) + 1}s' R/*.R ;;
      crew-first-failure)
        # The crew (common/workers.cpp) keeps the failure of the first task that failed, and
        # R's thread gives up waiting at the first failure, whichever task it came from.
        edit 'my $c = s/\(\s*s->failed_task\s*<\s*0\s*\|\|\s*task\s*<\s*s->failed_task\s*\)/(s->failed_task < 0)/g;
              $c += s/\(\s*s\.failed_task\s*>=\s*0\s*&&\s*task\s*>=\s*s\.failed_task\s*\)/(s.failed_task >= 0)/g; $c' $files ;;
      cluster-any-tag)
        # read_until (R/cluster.R), which cluster_apply reads each worker's result and probe
        # through, stops at the first reply instead of at the one that echoes the tag it waits
        # for.
        edit 's/\bif\s*\(\s*identical\(\s*msg\$tag\s*,\s*tag\s*\)\s*\)\s*(return\(\s*msg\s*\))/$1/g' R/*.R ;;
      trap-avx2) trap_isa avx2 "" $files ;;
      trap-avx512) trap_isa avx512 "" $files ;;
      # Functions compiled for SSE2 by attribute, and those named for the baseline or SSE2 path
      # (which may carry no attribute, x86-64 having SSE2 throughout).
      trap-baseline) trap_isa sse2 "sse2|baseline" $files ;;
    esac
  )
}

work_dir mutants || exit 1
say "work in $work"
# The tracked and new files of the work tree, as they are when the run begins: every copy is
# made from this one, so that edits made meanwhile take no part.
rm -rf "$work/source" && mkdir -p "$work/source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | tar --null --ignore-failed-read -cf - -T - 2>/dev/null \
    | tar -xf - -C "$work/source"
else
  tar --exclude=.git --exclude='*.o' --exclude='*.so' --exclude=.lib -cf - . | tar -xf - -C "$work/source"
fi
copy_tree() {  # DIR: a fresh copy of the tree
  rm -rf "$1" && mkdir -p "$1" && cp -R "$work/source/." "$1/"
}

if [ $count_only -eq 1 ]; then
  [ ${#wanted[@]} -gt 0 ] || wanted=("${fixed[@]}" trap-baseline trap-avx2 trap-avx512)
  status=0
  for name in "${wanted[@]}"; do
    copy_tree "$work/count/$name"
    n=$(plant "$name" "$work/count/$name")
    printf '%4s  %s\n' "$n" "$name"
    [ "${n:-0}" -gt 0 ] || status=1
  done
  [ "$keep_work" -eq 1 ] || rm -rf "$work"
  exit $status
fi

# run NAME: copies, plants, runs make test with the build in the copy's folder; writes the
# verdict to $work/NAME.verdict.
run() {
  local name=$1 dir=$work/$1 log=$work/$1.log n rc
  copy_tree "$dir/tree"
  if [ "$name" = unchanged ]; then n=0; else n=$(plant "$name" "$dir/tree"); fi
  if [ "$name" != unchanged ] && [ "${n:-0}" -eq 0 ]; then
    echo "STALE   $name: the pattern matched nothing" > "$work/$name.verdict"
    return
  fi
  (cd "$dir/tree" && make test TEST_LIB="$dir/lib") > "$log" 2>&1
  rc=$?
  local closing first
  closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  first=$(grep -m 2 -E '^── .*(Failure|Error)' "$log" | sed 's/^── //' | tr '\n' ';')
  if grep -q -E 'ERROR: (compilation|loading) failed' "$log"; then
    echo "BROKEN  $name: the copy does not build ($n places changed; $log)" > "$work/$name.verdict"
  elif [ "$name" = unchanged ]; then
    if [ $rc -eq 0 ]; then echo "ok      unchanged: ${closing}" > "$work/$name.verdict"
    else echo "FAILED  unchanged: make test fails without a fault ($log)" > "$work/$name.verdict"; fi
  elif [ $rc -eq 0 ]; then
    echo "MISSED  $name: ${about[$name]} ($n places): ${closing}" > "$work/$name.verdict"
  else
    echo "caught  $name: ${about[$name]} ($n places): ${closing:-the suite died (exit $rc)}${first:+; first: $first}" \
      > "$work/$name.verdict"
  fi
}

bash tools/deps.sh || exit 1
say "unchanged copy"
run unchanged
cat "$work/unchanged.verdict"
grep -q '^ok' "$work/unchanged.verdict" || { tail -n 40 "$work/unchanged.log"; exit 1; }

if [ ${#wanted[@]} -eq 0 ]; then
  # The paths this CPU runs, as the unchanged build reports them.
  cpu=$(Rscript -e 'library(Zelk, lib.loc = commandArgs(TRUE)[1])
    cat(.Call("Zelk_pathC", PACKAGE = "Zelk")$cpu)' "$work/unchanged/lib") \
    || { say "could not ask the unchanged build which paths this CPU runs"; exit 1; }
  say "the library says this CPU runs: $cpu"
  wanted=("${fixed[@]}")
  for path in baseline avx2 avx512; do
    if [[ " $cpu " == *" $path "* ]]; then wanted+=("trap-$path")
    else say "this CPU cannot run the $path path: trap-$path left out"; fi
  done
fi

jobs=${ZELK_MUTANTS_JOBS:-2}
pids=()
for name in "${wanted[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  say "planting $name"
  run "$name" &
  pids+=($!)
done
wait

status=0
say "results:"
for name in "${wanted[@]}"; do
  cat "$work/$name.verdict"
  grep -q '^caught' "$work/$name.verdict" || status=1
done
if [ $status -eq 0 ]; then
  say "every fault caught"
  [ "$keep_work" -eq 1 ] || rm -rf "$work"
else
  say "some faults were not caught; logs in $work"
fi
exit $status
