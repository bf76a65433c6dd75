# shellcheck shell=bash
# Step tsan: the worker threads under ThreadSanitizer: the threads tests (every kernel across
# thread counts, worker failures), then every field test with each call cut into the smallest
# tasks on four threads. Child R processes are left out (ZELK_NO_CHILD_R): they cannot start
# under the preloaded runtime. R runs through tools/native/tsan-run.sh.

tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"

# ThreadSanitizer must first report the race in tools/native/canary_race.c.
canary_tsan() {
  [ -f "$work/canary/tsan.ok" ] && return 0
  local dir=$work/canary/tsan
  rm -rf "$dir" && mkdir -p "$dir" && cp tools/native/canary_race.c "$dir/"
  ( cd "$dir" && R_MAKEVARS_USER="$work/Makevars-tsan" R CMD SHLIB -o canary.so canary_race.c ) \
    > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; return 1; }
  canary_script zelk_canary_race '' "$dir/canary.so" > "$dir/race.R"
  timeout 300 bash tools/native/tsan-run.sh "$dir/race.R" > "$dir/race.log" 2>&1
  expect_caught "ThreadSanitizer, data race" "$dir/race.log" 'WARNING: ThreadSanitizer: data race' \
    && touch "$work/canary/tsan.ok"
}

step_tsan() {
  sanitizer_makevars "$work/Makevars-tsan" "$tsan_flags"
  native_build tsan && verify_flags tsan "$tsan_flags" libtsan && canary_tsan || return 1
  local status=0 rc
  run_r "$logs/tsan-threads.log" env ZELK_NO_CHILD_R=1 \
    bash tools/native/tsan-run.sh tools/run-tests.R "$work/lib-tsan" 'sweep-threads|workers-limits'
  rc=$?
  suite_passed "$logs/tsan-threads.log" $rc || status=1
  run_r "$logs/tsan-field.log" env ZELK_NO_CHILD_R=1 ZELK_NUM_THREADS=4 ZELK_TEST_TINY_TASKS=1 \
    bash tools/native/tsan-run.sh tools/run-tests.R "$work/lib-tsan" 'field-(scores|fits)-'
  rc=$?
  suite_passed "$logs/tsan-field.log" $rc || status=1
  if findings "$logs"/tsan-*.log; then status=1; fi
  return $status
}
