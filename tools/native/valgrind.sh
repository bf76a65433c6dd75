# shellcheck shell=bash
# Step valgrind: the entry-layer tests, the gctorture cases (run plainly), the threads tests
# (without child R processes) and a short fuzz run (ZELK_VALGRIND_FUZZ_CALLS calls of the entry
# points, default 300, and a sixth as many of the field analysis, which is mostly R code) under
# valgrind's memcheck, against the plain build (R's own flags).

# No suppression file: no report of R's or of the library's has needed one, and one added later
# should say, for each suppression, why the report is not a fault.
valgrind_cmd() {  # LOG_PREFIX: the debugger command for R -d, one log per process
  echo "valgrind --error-exitcode=42 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=40 --track-origins=yes --log-file=$1.%p.log"
}

# valgrind must first report a read past the end in the canary library.
canary_valgrind() {
  [ -f "$work/canary/valgrind.ok" ] && return 0
  canary_lib plain || return 1
  local dir=$work/canary/plain rc
  canary_script zelk_canary_overflow 'runif(40)' "$dir/canary.so" > "$dir/overflow.R"
  R -d "$(valgrind_cmd "$dir/valgrind")" --no-save --no-restore \
    --no-echo -f "$dir/overflow.R" > "$dir/overflow.log" 2>&1
  rc=$?
  cat "$dir"/valgrind.*.log >> "$dir/overflow.log" 2>/dev/null
  if [ $rc -ne 42 ]; then
    say "canary: valgrind exited $rc on a read past the end, not 42"
    return 1
  fi
  expect_caught "valgrind, read past the end" "$dir/overflow.log" 'Invalid read' \
    && touch "$work/canary/valgrind.ok"
}

step_valgrind() {
  native_build plain || return 1
  canary_valgrind || return 1
  local status=0 rc f
  rm -f "$logs"/valgrind-tests.*.log "$logs"/valgrind-threads.*.log "$logs"/valgrind-fuzz.*.log
  # The three runs share nothing but the build, and valgrind runs each on one core at a time:
  # side by side, the step takes as long as the longest of them.
  run_r "$logs/valgrind-tests.out" env ZELK_GCTORTURE=0 R -d "$(valgrind_cmd "$logs/valgrind-tests")" --no-save \
    --no-restore --no-echo -f tools/run-tests.R --args "$work/lib-plain" 'entry|reliability-gctorture' &
  local tests=$!
  run_r "$logs/valgrind-threads.out" env ZELK_NO_CHILD_R=1 ZELK_UNDER_VALGRIND=1 R -d "$(valgrind_cmd "$logs/valgrind-threads")" \
    --no-save --no-restore --no-echo -f tools/run-tests.R --args "$work/lib-plain" 'sweep-threads|workers-limits' &
  local threads=$!
  run_r "$logs/valgrind-fuzz.out" env ZELK_FUZZ_TORTURE=0 ZELK_FUZZ_FACE_CALLS=$((valgrind_fuzz_calls / 6)) R -d "$(valgrind_cmd "$logs/valgrind-fuzz")" --no-save \
    --no-restore --no-echo -f tools/native/fuzz.R --args "$work/lib-plain" "$valgrind_fuzz_calls" &
  local fuzz=$!
  wait "$tests"
  rc=$?
  say "valgrind: entry-layer tests and the gctorture cases, exit $rc"
  suite_passed "$logs/valgrind-tests.out" $rc || status=1
  wait "$threads"
  rc=$?
  say "valgrind: threads tests, exit $rc"
  suite_passed "$logs/valgrind-threads.out" $rc || status=1
  wait "$fuzz"
  rc=$?
  say "valgrind: $(grep -E '^fuzz: ' "$logs/valgrind-fuzz.out" | tail -n 1) (exit $rc)"
  [ $rc -eq 0 ] || status=1
  for f in "$logs"/valgrind-tests.*.log "$logs"/valgrind-threads.*.log "$logs"/valgrind-fuzz.*.log; do
    grep -q 'ERROR SUMMARY' "$f" || continue  # a forked child that ran no R
    grep -E 'ERROR SUMMARY|definitely lost:' "$f" | sed "s|^|  $(basename "$f"): |"
  done
  if findings "$logs"/valgrind-tests.* "$logs"/valgrind-threads.* "$logs"/valgrind-fuzz.*; then status=1; fi
  return $status
}
