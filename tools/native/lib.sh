# shellcheck shell=bash
# What the steps of tools/check-native.sh share: the knobs, the builds, the canaries and the
# reading of logs. The dispatcher sources this file (after tools/lib.sh) from the repository
# root and sets $work (scratch) and $logs (where every log of the run goes) before any step runs.

say() { echo "[native] $*"; }
root=$PWD
cores=$(nproc)
fuzz_calls=${ZELK_FUZZ_CALLS:-20000}
fuzz_jobs=${ZELK_FUZZ_JOBS:-$((cores < 4 ? cores : 4))}
failure_calls=${ZELK_FAILURE_CALLS:-10000}
valgrind_fuzz_calls=${ZELK_VALGRIND_FUZZ_CALLS:-300}
r_timeout=2400  # seconds any one R process may take before it counts as hung

# R prints PROTECT imbalances only for calls it evaluates without the byte-code compiler.
export R_ENABLE_JIT=0
# Keep the debug information in the libraries the checks build, for file and line in reports.
export ZELK_KEEP_DEBUG=1

# The detectors' own tools, beside the project's packages.
native_tools=(valgrind clang libclang-rt-14-dev cppcheck clang-tidy)
ensure_tools() {
  # shellcheck disable=SC2046
  need_debs $(package_list tools/packages.txt) "${native_tools[@]}"
}

# ---- builds ------------------------------------------------------------------------------

# sanitizer_makevars FILE FLAGS [LINE...]: a user Makevars that puts FLAGS on the compile lines
# of every C and C++ standard and on the link line, then the extra LINEs.
sanitizer_makevars() {
  local file=$1 flags=$2
  shift 2
  printf '%s\n' \
    "# A sanitizer build: every C and C++ standard's flags, and the link." \
    "SAN = $flags" \
    'CFLAGS = -g -O1 $(SAN)' 'CXXFLAGS = -g -O1 $(SAN)' 'CXX11FLAGS = -g -O1 $(SAN)' \
    'CXX14FLAGS = -g -O1 $(SAN)' 'CXX17FLAGS = -g -O1 $(SAN)' 'CXX20FLAGS = -g -O1 $(SAN)' \
    'LDFLAGS = $(SAN)' "$@" > "$file"
}

san_flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
# The ASan + UBSan build, and the same with the cross-sum tiles capped at the 128-bit baseline
# (the library picks the widest version the CPU has; ZELK_ISA_CAP=1 makes the narrow one run),
# so that the fuzz reaches each version's loads under the sanitizers.
write_native_makevars() {
  sanitizer_makevars "$work/Makevars-asan" "$san_flags"
  sanitizer_makevars "$work/Makevars-asan-baseline" "$san_flags" 'CPPFLAGS = -DZELK_ISA_CAP=1'
  # R's own flags (no user Makevars of the machine's account takes part).
  printf '# R defaults\n' > "$work/Makevars-plain"
}

# native_build NAME: installs the tarball into $work/lib-NAME with $work/Makevars-NAME, once
# per run; the log is $logs/install-NAME.log.
declare -A installed
native_build() {
  local name=$1
  [ -n "${installed[$name]:-}" ] && return 0
  [ -n "${tarball:-}" ] || make_tarball "$work" || return 1
  install_build "$tarball" "$work/lib-$name" "$work/Makevars-$name" "$logs/install-$name.log" \
    --no-test-load || return 1
  installed[$name]=1
}

# verify_flags NAME FLAGS RUNTIME...: FLAGS must reach every compile line and the link line of
# build NAME, and its library must load each RUNTIME (libasan, ...).
verify_flags() {
  local name=$1 flags=$2 log=$logs/install-$1.log so=$work/lib-$1/Zelk/libs/Zelk.so
  shift 2
  local sources compiles unflagged first rt
  sources=$(tar -tzf "$tarball" | grep -cE '^Zelk/src/.*\.(c|cc|cpp)$')
  compiles=$(grep -cE ' -c [^ ]+\.(c|cc|cpp) ' "$log")
  unflagged=$(grep -E ' -c [^ ]+\.(c|cc|cpp) ' "$log" | grep -vc -- "$flags")
  if [ "$compiles" -lt "$sources" ] || [ "$unflagged" -ne 0 ]; then
    say "$name: flags missing: $compiles compile lines for $sources sources, $unflagged without '$flags' (see $log)"
    return 1
  fi
  first=${flags%% *}
  # Each test reads text already in hand: with pipefail, `cmd | grep -q` fails whenever grep
  # exits at its first match while cmd is still writing (cmd dies of SIGPIPE), as ldd did here
  # on a loaded machine.
  if ! grep -q -- "$first" <<< "$(grep -E -- ' -shared ' "$log")"; then
    say "$name: the link line has no $first (see $log)"
    return 1
  fi
  for rt in "$@"; do
    grep -q "$rt" <<< "$(ldd "$so")" || { say "$so does not load $rt"; return 1; }
  done
  say "$name: '$flags' on all $compiles compile lines and the link line"
}

libasan=$(gcc -print-file-name=libasan.so)
asan_env=(LD_PRELOAD="$libasan" ASAN_OPTIONS=detect_leaks=0
          UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

# build_asan [NAME]: the sanitizer build NAME (default asan), its flags verified and the
# sanitizer canaries caught, once per run.
declare -A verified
build_asan() {
  local name=${1:-asan}
  [ -n "${verified[$name]:-}" ] && return 0
  native_build "$name" && verify_flags "$name" "$san_flags" libasan libubsan && canaries_asan \
    && verified[$name]=1
}

# ---- findings ----------------------------------------------------------------------------

finding_pattern='stack imbalance|WARNING: ThreadSanitizer|runtime error|ERROR: AddressSanitizer|AddressSanitizer:DEADLYSIGNAL|ERROR: LeakSanitizer|\*\*\* caught (segfault|illegal|bus error)|Invalid (read|write|free)|uninitialised|are definitely lost|Mismatched free|Source and destination overlap'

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

# suite_passed LOG STATUS: reports the "N passed, M failed" line of a test run; true when M is 0
# and the run exited 0.
suite_passed() {
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1)
  say "tests: ${line:-no summary line} (exit $2)"
  [ "$2" -eq 0 ] && [[ "$line" =~ ^[0-9]+\ passed,\ 0\ failed ]]
}

# ---- canaries: each detector must report a deliberate fault ------------------------------

# canary_lib NAME: builds tools/native/canary.c into $work/canary/NAME/canary.so with
# $work/Makevars-NAME.
canary_lib() {
  local name=$1 dir=$work/canary/$1
  rm -rf "$dir" && mkdir -p "$dir" && cp tools/native/canary.c "$dir/"
  ( cd "$dir" && R_MAKEVARS_USER="$work/Makevars-$name" R CMD SHLIB -o canary.so canary.c ) \
    > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; return 1; }
}

# canary_script FUNCTION ARG SO: R code that calls a canary from a closure, as the checks call
# the library.
canary_script() {
  printf 'dyn.load("%s")\nf <- function() .Call("%s"%s)\ninvisible(f())\ncat("canary returned\\n")\n' \
    "$3" "$1" "${2:+, $2}"
}

# expect_caught WHAT LOG PATTERN: the canary run must have reported PATTERN.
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
  local dir=$work/canary/asan
  local so=$dir/canary.so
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
