#!/usr/bin/env bash
# Reliability checks of the native library (make check-native; CI runs it after the tests).
#
#   bash tools/check-native.sh                 every step, in the order below
#   bash tools/check-native.sh STEP [STEP...]  only those steps
#
# Steps:
#   static     cppcheck, and clang-tidy with the repository's .clang-tidy, on src/
#   asan       the whole testthat suite against a build with AddressSanitizer and UBSan
#   gctorture  tests/testthat/test-reliability-gctorture.R against that build
#   failures   tests/testthat/test-reliability-failures.R with 10,000 failing calls of each kind
#   fuzz       tools/native/fuzz.R, 20,000 random calls against the sanitizer build
#   valgrind   the entry-layer tests, the gctorture cases (run plainly) and a short fuzz run
#              under valgrind's memcheck, against a build with R's own flags
#
# The builds are made from a tarball that `R CMD build` makes of a copy of the work tree, so no
# object left in src/ takes part. Before a detector's results count, it is shown to catch a
# deliberate fault (tools/native/canary.c). Every step runs even when an earlier one failed; the
# run fails (exit 1) on any finding of any step, and on any "stack imbalance" line in any log it
# wrote (R prints PROTECT imbalances only there, and only for calls it evaluates without the
# byte-code compiler, so every R process here runs with R_ENABLE_JIT=0).
#
# Environment:
#   ZELK_NATIVE_WORK          scratch directory, kept (default: a new temporary directory,
#                             removed when every step passed, kept otherwise)
#   ZELK_FUZZ_CALLS           fuzz calls under the sanitizers (default 20000)
#   ZELK_FUZZ_JOBS            parallel fuzz processes (default: the cores, at most 4)
#   ZELK_FAILURE_CALLS        failing calls of each kind in the failures step (default 10000)
#   ZELK_VALGRIND_FUZZ_CALLS  fuzz calls under valgrind (default 300)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_steps=(static asan gctorture failures fuzz valgrind)
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=("${all_steps[@]}")
for s in "${steps[@]}"; do
  case " ${all_steps[*]} " in
    *" $s "*) ;;
    *) echo "usage: bash tools/check-native.sh [${all_steps[*]// /|}]..." >&2; exit 2 ;;
  esac
done

say() { echo "[native] $*"; }
cores=$(nproc)
fuzz_calls=${ZELK_FUZZ_CALLS:-20000}
fuzz_jobs=${ZELK_FUZZ_JOBS:-$((cores < 4 ? cores : 4))}
failure_calls=${ZELK_FAILURE_CALLS:-10000}
valgrind_fuzz_calls=${ZELK_VALGRIND_FUZZ_CALLS:-300}
r_timeout=2400  # seconds any one R process may take before it counts as hung

# ---- tools -------------------------------------------------------------------------------

ensure_tools() {
  bash tools/deps.sh || return 1
  local missing="" p
  for p in valgrind clang libclang-rt-14-dev cppcheck clang-tidy; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  say "installing:$missing"
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
}

# ---- scratch, tarball, builds ------------------------------------------------------------

if [ -n "${ZELK_NATIVE_WORK:-}" ]; then
  work=$ZELK_NATIVE_WORK
  keep_work=1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-native.XXXXXX")
  keep_work=0
fi
rm -rf "$work/logs" "$work/canary"
mkdir -p "$work/logs" "$work/canary"
logs=$work/logs

tarball=""
make_tarball() {
  [ -n "$tarball" ] && return 0
  local stage=$work/stage/Zelk
  rm -rf "$work/stage" && mkdir -p "$stage"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked and new files as they are in the work tree (deleted ones are skipped).
    git ls-files -co --exclude-standard -z | tar --null --ignore-failed-read -cf - -T - 2>/dev/null \
      | tar -xf - -C "$stage"
  else
    tar --exclude=.git --exclude='*.o' --exclude='*.so' -cf - . | tar -xf - -C "$stage"
  fi
  ( cd "$work" && R CMD build --no-build-vignettes --no-manual "$stage" ) > "$logs/build.log" 2>&1 \
    || { cat "$logs/build.log"; return 1; }
  tarball=$(ls "$work"/Zelk_*.tar.gz | head -1)
}

san_flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
printf '%s\n' \
  "# The sanitizer build: every C and C++ standard's flags, and the link." \
  "SAN = $san_flags" \
  'CFLAGS = -g -O1 $(SAN)' 'CXXFLAGS = -g -O1 $(SAN)' 'CXX11FLAGS = -g -O1 $(SAN)' \
  'CXX14FLAGS = -g -O1 $(SAN)' 'CXX17FLAGS = -g -O1 $(SAN)' 'CXX20FLAGS = -g -O1 $(SAN)' \
  'LDFLAGS = $(SAN)' > "$work/Makevars-asan"
# The same with the cross-sum tiles capped at the baseline SSE2 version (the library picks the
# widest one the CPU has; ZELK_ISA_CAP=0 makes the narrow path the one that runs), so that the
# fuzz reaches each version's loads under the sanitizers.
{ cat "$work/Makevars-asan"; echo 'CPPFLAGS = -DZELK_ISA_CAP=0'; } > "$work/Makevars-asan-sse2"
# The plain build: R's own flags (no user Makevars of the machine's account takes part).
printf '# R defaults\n' > "$work/Makevars-plain"

# install_build NAME: installs the tarball into $work/lib-NAME with $work/Makevars-NAME, once
# per run.
declare -A installed
install_build() {
  local name=$1 lib=$work/lib-$1 log=$logs/install-$1.log
  [ -n "${installed[$name]:-}" ] && return 0
  make_tarball || return 1
  rm -rf "$lib" && mkdir -p "$lib"
  R_MAKEVARS_USER="$work/Makevars-$name" MAKEFLAGS=-j"$cores" \
    R CMD INSTALL --no-test-load -l "$lib" "$tarball" > "$log" 2>&1 \
    || { tail -n 60 "$log"; return 1; }
  installed[$name]=1
}

# The flags must reach every compile line and the link line, and the library must load the
# sanitizer runtimes.
verify_sanitized() {  # NAME
  local log=$logs/install-$1.log so=$work/lib-$1/Zelk/libs/Zelk.so
  local sources compiles unflagged
  sources=$(tar -tzf "$tarball" | grep -cE '^Zelk/src/.*\.(c|cc|cpp)$')
  compiles=$(grep -cE ' -c [^ ]+\.(c|cc|cpp) ' "$log")
  unflagged=$(grep -E ' -c [^ ]+\.(c|cc|cpp) ' "$log" | grep -vc -- "$san_flags")
  if [ "$compiles" -lt "$sources" ] || [ "$unflagged" -ne 0 ]; then
    say "sanitizer flags missing: $compiles compile lines for $sources sources, $unflagged without '$san_flags' (see $log)"
    return 1
  fi
  if ! grep -E -- ' -shared ' "$log" | grep -q -- "-fsanitize=address,undefined"; then
    say "the link line has no -fsanitize (see $log)"
    return 1
  fi
  if ! ldd "$so" | grep -q libasan || ! ldd "$so" | grep -q libubsan; then
    say "$so does not load libasan and libubsan"
    return 1
  fi
  say "sanitizer flags on all $compiles compile lines and the link line"
}

libasan=$(gcc -print-file-name=libasan.so)
asan_env=(LD_PRELOAD="$libasan" ASAN_OPTIONS=detect_leaks=0
          UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
export R_ENABLE_JIT=0

# ---- findings ----------------------------------------------------------------------------

finding_pattern='stack imbalance|runtime error|ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|ERROR: LeakSanitizer|\*\*\* caught (segfault|illegal|bus error)|Invalid (read|write|free)|uninitialised|are definitely lost|Mismatched free|Source and destination overlap'

# findings LOG...: prints the lines of the logs that report a fault; true when there are some.
findings() {
  grep -H -n -E "$finding_pattern" "$@" 2>/dev/null | head -n 40 | grep .
}

# run_r LOG CMD...: runs an R command (already carrying its environment) with a time limit,
# stdout and stderr in LOG. Returns the command's status.
run_r() {
  local log=$1
  shift
  timeout "$r_timeout" "$@" > "$log" 2>&1
}

# The "N passed, M failed" line of a test run; true when M is 0 and the run exited 0.
suite_passed() {  # LOG STATUS
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1)
  say "tests: ${line:-no summary line} (exit $2)"
  [ "$2" -eq 0 ] && [[ "$line" =~ ^[0-9]+\ passed,\ 0\ failed ]]
}

# ---- canaries: each detector must report a deliberate fault ------------------------------

# canary_lib NAME: builds tools/native/canary.c with $work/Makevars-NAME.
canary_lib() {
  local name=$1 dir=$work/canary/$1
  rm -rf "$dir" && mkdir -p "$dir" && cp tools/native/canary.c "$dir/"
  ( cd "$dir" && R_MAKEVARS_USER="$work/Makevars-$name" R CMD SHLIB -o canary.so canary.c ) \
    > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; return 1; }
}

# canary_script FUNCTION ARG: R code that calls a canary from a closure, as the checks call the
# library.
canary_script() {
  printf 'dyn.load("%s")\nf <- function() .Call("%s"%s)\ninvisible(f())\ncat("canary returned\\n")\n' \
    "$3" "$1" "${2:+, $2}"
}

# expect_caught NAME LOG PATTERN: the canary run must have reported PATTERN.
expect_caught() {
  if grep -q -E "$3" "$2"; then
    say "canary: $1 caught"
  else
    say "canary: $1 NOT caught (no '$3' in $2): this detector is not working"
    return 1
  fi
}

canaries_asan() {
  [ -f "$work/canary/asan.ok" ] && return 0
  canary_lib asan || return 1
  local so=$work/canary/asan/canary.so dir=$work/canary/asan
  canary_script zelk_canary_overflow 'runif(40)' "$so" > "$dir/overflow.R"
  canary_script zelk_canary_overflow_int '1L' "$so" > "$dir/ub.R"
  canary_script zelk_canary_imbalance '' "$so" > "$dir/imbalance.R"
  env "${asan_env[@]}" timeout 300 Rscript "$dir/overflow.R" > "$dir/overflow.log" 2>&1
  env "${asan_env[@]}" timeout 300 Rscript "$dir/ub.R" > "$dir/ub.log" 2>&1
  env "${asan_env[@]}" timeout 300 Rscript "$dir/imbalance.R" > "$dir/imbalance.log" 2>&1
  expect_caught "AddressSanitizer, read past the end" "$dir/overflow.log" 'ERROR: AddressSanitizer: heap-buffer-overflow' &&
    expect_caught "UBSan, signed overflow" "$dir/ub.log" 'runtime error: signed integer overflow' &&
    ! grep -q 'canary returned' "$dir/ub.log" &&
    expect_caught "R, stack imbalance" "$dir/imbalance.log" 'stack imbalance' &&
    touch "$work/canary/asan.ok"
}

# ---- steps -------------------------------------------------------------------------------

declare -A verified
build_asan() {  # [NAME], default asan
  local name=${1:-asan}
  [ -n "${verified[$name]:-}" ] && return 0
  install_build "$name" && verify_sanitized "$name" && canaries_asan && verified[$name]=1
}

step_static() {
  local rinc rcppinc status=0 jobs=$cores
  rinc=$(R CMD config --cppflags | tr ' ' '\n' | sed -n "s/^-I//p" | tr -d "'\"" | head -n 1)
  rcppinc=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
  [ -d "$rinc" ] && [ -d "$rcppinc" ] || { say "R or Rcpp include directory not found"; return 1; }

  # cppcheck reads R's and Rcpp's headers for their declarations but is told not to explore
  # their preprocessor configurations (with them it runs for hours) nor to report in them.
  cppcheck -q --std=c++17 --language=c++ --enable=warning,style,performance,portability \
    --inline-suppr --error-exitcode=1 -j "$jobs" -Isrc -I"$rinc" -I"$rcppinc" \
    --config-exclude="$rinc" --config-exclude="$rcppinc" --suppress=missingIncludeSystem \
    --suppress="*:$rinc/*" --suppress="*:$rcppinc/*" \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]' src > "$logs/cppcheck.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ] || grep -qE ': (error|warning|style|performance|portability):' "$logs/cppcheck.log"; then
    say "cppcheck findings (exit $rc):"
    grep -E ': (error|warning|style|performance|portability):' "$logs/cppcheck.log" || cat "$logs/cppcheck.log"
    status=1
  else
    say "cppcheck: no findings"
  fi

  local tidy=$logs/clang-tidy filter
  mkdir -p "$tidy" && rm -f "$tidy"/*.log
  filter="^$(printf '%s' "$root/src/" | sed 's/[.[\*^$()+?{|]/\\&/g')"
  find src -name '*.cpp' | sort | xargs -P "$jobs" -I{} sh -c \
    'clang-tidy --quiet --header-filter="$1" "$2" -- -std=c++17 -Isrc -isystem "$3" -isystem "$4" -DNDEBUG > "$5/$(echo "$2" | tr / _).log" 2>&1' \
    _ "$filter" {} "$rinc" "$rcppinc" "$tidy"
  rc=$?
  cat "$tidy"/*.log > "$logs/clang-tidy.log"
  if [ $rc -ne 0 ] || grep -qE '(warning|error):' "$logs/clang-tidy.log"; then
    say "clang-tidy findings (exit $rc):"
    grep -E '(warning|error):' "$logs/clang-tidy.log" | sort -u
    status=1
  else
    say "clang-tidy: no findings"
  fi
  return $status
}

step_asan() {
  build_asan || return 1
  local log=$logs/asan-suite.log rc
  run_r "$log" env "${asan_env[@]}" Rscript tools/run-tests.R "$work/lib-asan"
  rc=$?
  tail -n 25 "$log"
  suite_passed "$log" $rc && ! findings "$log"
}

step_gctorture() {
  build_asan || return 1
  local log=$logs/gctorture.log rc
  run_r "$log" env "${asan_env[@]}" ZELK_GCTORTURE=1 \
    Rscript tools/run-tests.R "$work/lib-asan" reliability-gctorture
  rc=$?
  suite_passed "$log" $rc && ! findings "$log"
}

step_failures() {
  install_build plain || return 1
  local log=$logs/failures.log rc
  # glibc would hand each freed multi-MB copy back to the kernel and fault the next one in
  # page by page; keeping it in the heap makes a call cost its copy, not the kernel's work.
  run_r "$log" env ZELK_FAILURE_CALLS="$failure_calls" MALLOC_MMAP_THRESHOLD_=268435456 \
    MALLOC_TRIM_THRESHOLD_=1073741824 Rscript tools/run-tests.R "$work/lib-plain" reliability-failures
  rc=$?
  say "$failure_calls failing calls of each kind"
  suite_passed "$log" $rc || { grep -A12 -E 'Failure|Error' "$log" | head -n 60; return 1; }
  ! findings "$log"
}

step_fuzz() {
  # The shards take turns between the default build and the SSE2-capped one.
  local builds=(asan asan-sse2) b k pids=() status=0
  for b in "${builds[@]}"; do build_asan "$b" || return 1; done
  for ((k = 0; k < fuzz_jobs; k++)); do
    b=${builds[$((k % ${#builds[@]}))]}
    env "${asan_env[@]}" ZELK_FUZZ_SHARD="$k/$fuzz_jobs" ZELK_FUZZ_TRACE="$logs/fuzz-$k.trace" \
      timeout "$r_timeout" Rscript tools/native/fuzz.R "$work/lib-$b" "$fuzz_calls" \
      > "$logs/fuzz-$k.log" 2>&1 &
    pids+=($!)
    say "fuzz shard $k/$fuzz_jobs against the $b build"
  done
  for ((k = 0; k < fuzz_jobs; k++)); do
    local rc=0
    wait "${pids[$k]}" || rc=$?
    local summary
    summary=$(grep -E '^fuzz: ' "$logs/fuzz-$k.log" | tail -n 1)
    say "fuzz shard $k/$fuzz_jobs: ${summary:-no summary} (exit $rc)"
    if [ $rc -ne 0 ] || ! [[ "$summary" =~ ,\ 0\ problems$ ]]; then
      status=1
      grep -E '^PROBLEM' "$logs/fuzz-$k.log" | head -n 10 | cut -c1-600
      if [ -z "$summary" ]; then
        local last
        last=$(tail -n 1 "$logs/fuzz-$k.trace" 2>/dev/null)
        say "shard $k died in call ${last:-?}; its log ends:"
        tail -n 30 "$logs/fuzz-$k.log"
        say "reproduce: ZELK_FUZZ_ONLY=${last:-N} Rscript tools/native/fuzz.R LIB (LD_PRELOAD=$libasan for the sanitizer build)"
      fi
    fi
  done
  # The outcomes of all shards together, by entry point and message.
  [ $status -eq 0 ] && grep -h -E '^ +[0-9]+  Zelk_' "$logs"/fuzz-*.log \
    | sed -E 's/^ +([0-9]+)  /\1\t/' \
    | awk -F'\t' '{n[$2] += $1} END {for (k in n) printf "  %7d  %s\n", n[k], k}' | sort -k2
  findings "$logs"/fuzz-*.log && status=1
  return $status
}

valgrind_cmd() {  # LOG_PREFIX: the debugger command for R -d, one log per process
  local supp=""
  [ -f tools/native/valgrind.supp ] && supp="--suppressions=$root/tools/native/valgrind.supp"
  echo "valgrind --error-exitcode=42 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=40 --track-origins=yes $supp --log-file=$1.%p.log"
}

step_valgrind() {
  install_build plain || return 1
  local status=0 rc
  if [ ! -f "$work/canary/valgrind.ok" ]; then
    canary_lib plain || return 1
    local dir=$work/canary/plain
    canary_script zelk_canary_overflow 'runif(40)' "$dir/canary.so" > "$dir/overflow.R"
    R -d "$(valgrind_cmd "$dir/valgrind")" --no-save --no-restore \
      --no-echo -f "$dir/overflow.R" > "$dir/overflow.log" 2>&1
    rc=$?
    cat "$dir"/valgrind.*.log >> "$dir/overflow.log" 2>/dev/null
    if [ $rc -eq 42 ]; then expect_caught "valgrind, read past the end" "$dir/overflow.log" 'Invalid read' \
      && touch "$work/canary/valgrind.ok" || return 1
    else say "canary: valgrind exited $rc on a read past the end, not 42"; return 1; fi
  fi

  rm -f "$logs"/valgrind-tests.*.log "$logs"/valgrind-fuzz.*.log
  run_r "$logs/valgrind-tests.out" env ZELK_GCTORTURE=0 R -d "$(valgrind_cmd "$logs/valgrind-tests")" --no-save \
    --no-restore --no-echo -f tools/run-tests.R --args "$work/lib-plain" 'entry|reliability-gctorture'
  rc=$?
  say "valgrind: entry-layer tests and the gctorture cases, exit $rc"
  suite_passed "$logs/valgrind-tests.out" $rc || status=1
  run_r "$logs/valgrind-fuzz.out" env ZELK_FUZZ_TORTURE=0 R -d "$(valgrind_cmd "$logs/valgrind-fuzz")" --no-save \
    --no-restore --no-echo -f tools/native/fuzz.R --args "$work/lib-plain" "$valgrind_fuzz_calls"
  rc=$?
  say "valgrind: $(grep -E '^fuzz: ' "$logs/valgrind-fuzz.out" | tail -n 1) (exit $rc)"
  [ $rc -eq 0 ] || status=1
  for f in "$logs"/valgrind-tests.*.log "$logs"/valgrind-fuzz.*.log; do
    grep -q 'ERROR SUMMARY' "$f" || continue  # a forked child that ran no R
    grep -E 'ERROR SUMMARY|definitely lost:' "$f" | sed "s|^|  $(basename "$f"): |"
  done
  if findings "$logs"/valgrind-tests.* "$logs"/valgrind-fuzz.*; then status=1; fi
  return $status
}

# ---- run ---------------------------------------------------------------------------------

total_start=$(date +%s)
ensure_tools || { say "could not install the tools"; exit 1; }
say "work directory: $work; steps: ${steps[*]}; $cores cores"
declare -A took result
failed=0
for s in "${steps[@]}"; do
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
for s in "${steps[@]}"; do printf '[native]   %-10s %-7s %5ss\n' "$s" "${result[$s]}" "${took[$s]}"; done
say "total $(( $(date +%s) - total_start ))s"
if [ $failed -ne 0 ]; then
  say "FAILED; logs in $logs"
  exit 1
fi
[ $keep_work -eq 1 ] || rm -rf "$work"
say "all passed"
