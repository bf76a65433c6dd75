# shellcheck shell=bash
# Step gctorture: tests/testthat/test-reliability-gctorture.R (every entry point, success and
# failure paths, under gctorture) against the sanitizer build.
step_gctorture() {
  build_asan || return 1
  local log=$logs/gctorture.log rc
  run_r "$log" env "${asan_env[@]}" ZELK_GCTORTURE=1 \
    Rscript tools/run-tests.R "$work/lib-asan" reliability-gctorture
  rc=$?
  suite_passed "$log" $rc && ! findings "$log"
}
