# shellcheck shell=bash
# Step failures: tests/testthat/test-reliability-failures.R with ZELK_FAILURE_CALLS failing
# calls of each kind (default 10,000) against the plain build: memory stays flat.
step_failures() {
  native_build plain || return 1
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
