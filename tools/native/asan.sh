# shellcheck shell=bash
# Step asan: the whole testthat suite against the AddressSanitizer + UBSan build.
step_asan() {
  build_asan || return 1
  local log=$logs/asan-suite.log rc
  run_r "$log" env "${asan_env[@]}" Rscript tools/run-tests.R "$work/lib-asan"
  rc=$?
  tail -n 25 "$log"
  suite_passed "$log" $rc && ! findings "$log"
}
