#!/usr/bin/env bash
# Reliability checks of the native library (make check-native; CI runs it after the tests).
#
#   bash tools/check-native.sh                 every step, in the order of `steps` below
#   bash tools/check-native.sh STEP [STEP...]  only those steps
#
# Steps (one file each, tools/native/STEP.sh):
#   static     include direction, gcc's and clang's -Wall -Wextra -Wshadow -Werror on src/,
#              cppcheck, and clang-tidy with the repository's .clang-tidy
#   asan       the whole testthat suite against a build with AddressSanitizer and UBSan
#   gctorture  tests/testthat/test-reliability-gctorture.R against that build
#   failures   tests/testthat/test-reliability-failures.R with 10,000 failing calls of each kind
#   fuzz       tools/native/fuzz.R, 20,000 random calls of the entry points and 4,000 of the
#              field analysis on fields with missing values, against the sanitizer builds
#   valgrind   the entry-layer tests, the gctorture cases (run plainly), the threads tests and
#              a short fuzz run under valgrind's memcheck, against a build with R's own flags
#   tsan       the threads tests, and every field test cut into the smallest tasks on four
#              threads, against a build with ThreadSanitizer
#
# The builds are made from a tarball that `R CMD build` makes of a copy of the work tree
# (tools/lib.sh), so no object left in src/ takes part. Before a detector's results count, it is
# shown to catch a deliberate fault (tools/native/canary.c, a planted backward include). Every
# step runs even when an earlier one failed; the run fails (exit 1) on any finding of any step,
# and on any "stack imbalance" line in any log it wrote (R prints PROTECT imbalances only there,
# and only for calls it evaluates without the byte-code compiler, so every R process here runs
# with R_ENABLE_JIT=0).
#
# Environment:
#   ZELK_WORK                 work in ZELK_WORK/native and keep it (tools/lib.sh, work_dir;
#                             without it a new temporary directory, removed when every step
#                             passed, kept otherwise)
#   ZELK_FUZZ_CALLS           fuzz calls under the sanitizers (default 20000)
#   ZELK_FUZZ_FACE_CALLS      fuzz calls of the field analysis under the sanitizers (default 4000)
#   ZELK_FUZZ_JOBS            parallel fuzz processes (default: the cores, at most 4)
#   ZELK_FAILURE_CALLS        failing calls of each kind in the failures step (default 10000)
#   ZELK_VALGRIND_FUZZ_CALLS  fuzz calls under valgrind (default 300)
#
# A step is a file tools/native/NAME.sh, sourced by this script from the repository root after
# tools/lib.sh and tools/native/lib.sh. It defines a function step_NAME and nothing that runs
# when sourced beyond definitions. step_NAME returns 0 when the step passed and non-zero on any
# finding; it must `return`, never `exit`, and must not rely on `set -e`. It writes its logs under
# $logs (every one of them is scanned for "stack imbalance" afterwards), its scratch under
# $work, and reports with `say`. Builds come from native_build NAME ($work/Makevars-NAME into
# $work/lib-NAME, once per run; write the Makevars inside step_NAME, or with sanitizer_makevars)
# and a detector proves itself on a canary before its findings count. To add a step, add the
# file and its name to `steps` below, at the place in the order where it should run.
set -uo pipefail
cd "$(dirname "$0")/.."

steps=(static asan gctorture failures fuzz valgrind tsan)

. tools/lib.sh
. tools/native/lib.sh
for s in "${steps[@]}"; do
  [ -f "tools/native/$s.sh" ] || { echo "check-native: no tools/native/$s.sh for step $s" >&2; exit 2; }
  . "tools/native/$s.sh"
done

wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${steps[@]}")
for s in "${wanted[@]}"; do
  case " ${steps[*]} " in
    *" $s "*) ;;
    *) echo "usage: bash tools/check-native.sh [$(IFS="|"; echo "${steps[*]}")]..." >&2; exit 2 ;;
  esac
done

work_dir native || exit 1
logs=$work/logs
rm -rf "$logs" "$work/canary" && mkdir -p "$logs" "$work/canary"
write_native_makevars

total_start=$(date +%s)
ensure_tools || { say "could not install the tools"; exit 1; }
say "work directory: $work; steps: ${wanted[*]}; $cores cores"
declare -A took result
failed=0
for s in "${wanted[@]}"; do
  say "==== $s"
  t0=$(date +%s)
  if "step_$s"; then result[$s]=ok; else result[$s]=FAILED; failed=1; fi
  took[$s]=$(( $(date +%s) - t0 ))
  say "==== $s: ${result[$s]} in ${took[$s]}s"
done

# R reports PROTECT imbalances only as a line on stderr: none may appear in any log.
if grep -r -l -E 'stack imbalance' "$logs" >/dev/null 2>&1; then
  say "stack imbalance reported:"
  grep -r -n -E 'stack imbalance' "$logs" | head -n 20
  failed=1
fi

say "summary:"
for s in "${wanted[@]}"; do printf '[native]   %-10s %-7s %5ss\n' "$s" "${result[$s]}" "${took[$s]}"; done
say "total $(( $(date +%s) - total_start ))s"
if [ $failed -ne 0 ]; then
  say "FAILED; logs in $logs"
  exit 1
fi
[ $keep_work -eq 1 ] || rm -rf "$work"
say "all passed"
