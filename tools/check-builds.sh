#!/usr/bin/env bash
# Builds the package under other instruction-set caps, compilers and flags, each from a tarball
# of the work tree in a temporary folder (tools/lib.sh), and checks each build:
#   plain       -DZELK_ISA_CAP=0: the plain reference kernels
#   baseline    -DZELK_ISA_CAP=1: the 128-bit baseline (SSE2 on x86-64)
#   avx2        -DZELK_ISA_CAP=2
#   clang       clang++ instead of g++
#   native      -O3 -march=native
#     each: the whole suite passes, and a fixed corpus (tools/corpus.R) gives the default
#     build's bytes;
#     the plain build's suite runs confined to one CPU (taskset -c 0), beside the other suites:
#     the slow, loaded machine the suite must pass on too, with every threaded call's workers
#     on one core and the plain kernels' speed, at no extra run;
#   contracted  -O2 -mfma -ffp-contract=fast after the package's -ffp-contract=off
#     the flags must land after -ffp-contract=off on every compile line, and the contraction
#     guard, the test "corC is computed without fused multiply-add", must FAIL: a guard that
#     passes in a build that fuses multiply-adds cannot detect them (nothing else of this build
#     is judged).
#
#   bash tools/check-builds.sh                every variant
#   bash tools/check-builds.sh clang native   those variants
#   ZELK_BUILDS="plain clang" bash tools/check-builds.sh
#                                             those variants (the arguments win over it)
# ZELK_WORK=dir works in dir/builds and keeps it (tools/lib.sh, work_dir). Exits 1 when any
# variant fails its check.
set -uo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
say() { echo "[builds] $*"; }

# name -> user Makevars lines. With CXX_STD = CXX17 the compile lines take CXX17FLAGS (a
# CXXFLAGS line alone never reaches them), so the contracted variant sets both.
declare -A variants=(
  [default]=""
  [plain]="CPPFLAGS = -DZELK_ISA_CAP=0"
  [baseline]="CPPFLAGS = -DZELK_ISA_CAP=1"
  [avx2]="CPPFLAGS = -DZELK_ISA_CAP=2"
  [clang]=$'CXX17 = clang++\nCXX = clang++'
  [native]="CXX17FLAGS = -O3 -march=native -g"
  [contracted]=$'CXXFLAGS = -O2 -mfma -ffp-contract=fast\nCXX17FLAGS = -O2 -mfma -ffp-contract=fast'
)
all=(plain baseline avx2 clang native contracted)
contraction_test="corC is computed without fused multiply-add"
contraction_file=tests/testthat/test-series-cor.R

wanted=("$@")
# shellcheck disable=SC2206
[ ${#wanted[@]} -gt 0 ] || wanted=(${ZELK_BUILDS:-${all[*]}})
for name in "${wanted[@]}"; do
  [ -n "${variants[$name]+set}" ] && [ "$name" != default ] \
    || { echo "usage: bash tools/check-builds.sh [$(IFS="|"; echo "${all[*]}")]..." >&2; exit 2; }
done
[[ " ${wanted[*]} " == *" clang "* ]] && { need_debs clang || exit 1; }

work_dir builds || exit 1
trap '[ "$keep_work" -eq 1 ] || rm -rf "$work"' EXIT
say "work in $work; variants: ${wanted[*]}"
make_tarball "$work" || exit 1

build() {  # NAME: installs the variant into $work/lib-NAME
  printf '%s\n' "${variants[$1]}" > "$work/Makevars-$1"
  install_build "$tarball" "$work/lib-$1" "$work/Makevars-$1" "$work/install-$1.log"
}

# The command in front of a variant's suite, if any: the plain build's runs on one CPU.
declare -A suite_prefix=()
if command -v taskset > /dev/null 2>&1; then suite_prefix[plain]="taskset -c 0"; fi

# suite_and_corpus NAME: the whole suite passes against the build, and its corpus is the
# default build's, byte for byte.
suite_and_corpus() {
  local name=$1 ok=0 t0=$SECONDS
  local -a prefix
  read -r -a prefix <<< "${suite_prefix[$name]:-}"
  if ! "${prefix[@]}" Rscript tools/run-tests.R "$work/lib-$name" > "$work/tests-$name.log" 2>&1; then
    tail -n 40 "$work/tests-$name.log"; ok=1
  fi
  say "$name: $(tail -n 1 "$work/tests-$name.log") in $(( SECONDS - t0 ))s${prefix[*]:+ under ${prefix[*]}}"
  Rscript tools/corpus.R "$work/lib-$name" "$work/corpus-$name.bin" || return 1
  if cmp -s "$work/corpus-default.bin" "$work/corpus-$name.bin"; then
    say "$name: corpus identical to the default build"
  else
    say "$name: corpus DIFFERS from the default build"; ok=1
  fi
  return $ok
}

# contraction_caught: in the contracted build, -ffp-contract=fast comes after the package's
# -ffp-contract=off on every compile line (the later flag wins), and the contraction test,
# run alone from its file, fails.
contraction_caught() {
  local log=$work/install-contracted.log compiles late
  compiles=$(grep -cE ' -c [^ ]+\.cpp ' "$log")
  late=$(grep -E ' -c [^ ]+\.cpp ' "$log" | grep -cE -- '-ffp-contract=off .*-mfma -ffp-contract=fast')
  if [ "$compiles" -eq 0 ] || [ "$late" -ne "$compiles" ]; then
    say "contracted: -mfma -ffp-contract=fast after -ffp-contract=off on $late of $compiles compile lines (see $log)"
    return 1
  fi
  say "contracted: -mfma -ffp-contract=fast after -ffp-contract=off on all $compiles compile lines"
  Rscript - "$work/lib-contracted" "$contraction_file" "$contraction_test" > "$work/tests-contracted.log" 2>&1 <<'EOF'
args <- commandArgs(trailingOnly = TRUE)
options(width = 200)
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(testthat))
library(Zelk, lib.loc = args[[1]])
# Every test of the file runs (its helpers too); only the contraction test is judged.
res <- as.data.frame(testthat::test_file(args[[2]], reporter = "silent", load_package = "none",
                                         stop_on_failure = FALSE))
print(res[, c("test", "nb", "failed", "error")], right = FALSE)
row <- res[res$test == args[[3]], ]
if (nrow(row) != 1) {
  cat(sprintf("no single test named \"%s\" in %s\n", args[[3]], args[[2]]))
  quit(status = 2)
}
cat(if (row$failed > 0 || row$error) "FAILED\n" else "passed\n")
EOF
  local rc=$? verdict
  verdict=$(tail -n 1 "$work/tests-contracted.log")
  if [ $rc -ne 0 ] || { [ "$verdict" != FAILED ] && [ "$verdict" != passed ]; }; then
    cat "$work/tests-contracted.log"; say "contracted: the contraction test did not run"; return 1
  fi
  if [ "$verdict" = FAILED ]; then
    say "contracted: \"$contraction_test\" fails under contraction, as it must"
  else
    say "contracted: \"$contraction_test\" PASSES under contraction: it cannot detect fused multiply-add"
    return 1
  fi
}

status=0
if [[ " ${wanted[*]} " != " contracted " ]]; then
  say "default"
  build default && Rscript tools/corpus.R "$work/lib-default" "$work/corpus-default.bin" || exit 1
fi
# Every variant is built first, one at a time (a build compiles on every core); then their
# checks run side by side (a suite keeps about one core busy), each reporting into its own file,
# and the reports are shown in the order of the variants.
declare -A built
for name in "${wanted[@]}"; do
  t0=$(date +%s)
  if build "$name"; then
    built[$name]=1
    say "$name: built in $(( $(date +%s) - t0 ))s"
  else
    say "$name: build FAILED"; status=1
  fi
done
# Each suite gets its own port for its PSOCK clusters: parallel takes its default port from R's
# random numbers when it loads, and suites that set the same seeds at about the same time
# would otherwise open the same port at once ("port 11815 cannot be opened").
declare -A checking
port=23100
for name in "${wanted[@]}"; do
  [ -n "${built[$name]:-}" ] || continue
  port=$(( port + 1 ))
  if [ "$name" = contracted ]; then
    R_PARALLEL_PORT=$port contraction_caught > "$work/report-$name.txt" 2>&1 &
  else
    R_PARALLEL_PORT=$port suite_and_corpus "$name" > "$work/report-$name.txt" 2>&1 &
  fi
  checking[$name]=$!
done
t0=$(date +%s)
for name in "${wanted[@]}"; do
  [ -n "${checking[$name]:-}" ] || continue
  wait "${checking[$name]}" || status=1
  say "$name"
  cat "$work/report-$name.txt"
done
say "checks: $(( $(date +%s) - t0 ))s side by side"
[ $status -eq 0 ] && say "all passed" || say "FAILED"
exit $status
