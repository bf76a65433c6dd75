#!/usr/bin/env bash
# Planted faults: each fault below is applied to a copy of the tree in a temporary folder, and
# `make test` is run in that copy; the suite must fail on every one. Run it after changing a
# kernel or the test helpers (make mutants; CI does not).
#
#   bash tools/mutants.sh              the unchanged copy, then every fault
#   bash tools/mutants.sh NAME...      only those faults
#
# Environment: ZELK_MUTANTS_JOBS (faults tested side by side, default 2), ZELK_WORK=dir (work in
# dir/mutants and keep the copies and logs there; tools/lib.sh, work_dir).
#
# A fault is a small edit written as a pattern over src/, so that it survives the code moving
# around; one whose pattern matches nothing, or whose copy does not build, is reported as STALE
# or BROKEN and fails the run just as an uncaught one does: the pattern needs updating.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. tools/lib.sh

say() { echo "[mutants] $*"; }
cpu_flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
cpu_has() { [[ " $cpu_flags " == *" $1 "* ]]; }

# name -> what the suite must see. Trap faults only where this CPU can run the path.
declare -A about=(
  [leftnan-right-operand]="LeftNaN::add returns the right operand's NaN where both are NaN"
  [corC-nan-for-na]="Zelk_corC returns NaN where the result is NA"
  [corC-conversion-order]="Zelk_corC converts x before y"
  [lm-t-from-q]="lmC's t statistic from Q / n instead of the centred sum of squares"
  [trap-baseline]="a trap at the start of every baseline (SSE2) function"
  [trap-avx2]="a trap at the start of every AVX2 function"
  [trap-avx512]="a trap at the start of every AVX-512 function"
)
all=(leftnan-right-operand corC-nan-for-na corC-conversion-order lm-t-from-q trap-baseline)
if cpu_has avx2; then all+=(trap-avx2); else say "this CPU has no avx2: trap-avx2 left out"; fi
if cpu_has avx512f; then all+=(trap-avx512); else say "this CPU has no avx512f: trap-avx512 left out"; fi

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all[@]}")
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
# comes from a macro defined as that attribute; and, with NAMES (a regex), of every function
# whose name ends in _NAMES. Prints the number of functions trapped.
trap_isa() {
  local feature=$1 names=$2 attr macros markers
  shift 2
  attr="target\s*\(\s*\"${feature}[^\"]*\"\s*\)"
  macros=$(perl -ne "print \"\$1\n\" if /^\s*#\s*define\s+(\w+)\s+.*${attr}/" "$@" | sort -u | paste -sd'|' -)
  markers="__attribute__\s*\(\(\s*${attr}\s*\)\)|\[\[\s*gnu::${attr}\s*\]\]"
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
        # regressor's sums as the slope's denominator is.
        edit 's{(\b(?:double\s+t\s*=|return)\s*b\s*/\s*\(\s*s\s*/\s*)[^;\n]+?(\)\s*;)}
               {$1std::sqrt(spread_bracket(reg.sums, static_cast<double>(reg.n)) / static_cast<double>(reg.n))$2}' $files ;;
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
copy_tree() {  # DIR: the tracked and new files of the work tree, as they are now
  rm -rf "$1" && mkdir -p "$1"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -z | tar --null --ignore-failed-read -cf - -T - 2>/dev/null \
      | tar -xf - -C "$1"
  else
    tar --exclude=.git --exclude='*.o' --exclude='*.so' --exclude=.lib -cf - . | tar -xf - -C "$1"
  fi
}

# run NAME: copies, plants, runs make test; writes the verdict to $work/NAME.verdict.
run() {
  local name=$1 dir=$work/$1 log=$work/$1.log n rc
  copy_tree "$dir/tree"
  if [ "$name" = unchanged ]; then n=0; else n=$(plant "$name" "$dir/tree"); fi
  if [ "$name" != unchanged ] && [ "${n:-0}" -eq 0 ]; then
    echo "STALE   $name: the pattern matched nothing in src/" > "$work/$name.verdict"
    return
  fi
  (cd "$dir/tree" && make test) > "$log" 2>&1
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
