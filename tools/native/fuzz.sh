# shellcheck shell=bash
# Step fuzz: tools/native/fuzz.R, ZELK_FUZZ_CALLS random calls of the entry points (default
# 20,000) and ZELK_FUZZ_FACE_CALLS of the field analysis on fields with missing values (default
# 4,000), split over ZELK_FUZZ_JOBS processes, against the sanitizer builds.
step_fuzz() {
  # The shards take turns between the default build and the baseline-capped one.
  local builds=(asan asan-baseline) b k pids=() status=0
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
    local rc=0 summary
    wait "${pids[$k]}" || rc=$?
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
        local knob=ZELK_FUZZ_ONLY
        [[ "$last" == face* ]] && knob=ZELK_FUZZ_FACE_ONLY last=${last#face }
        say "reproduce: $knob=${last:-N} Rscript tools/native/fuzz.R LIB (LD_PRELOAD=$libasan for the sanitizer build)"
      fi
    fi
  done
  # The outcomes of all shards together, by entry point and message, and by function and use.
  [ $status -eq 0 ] && grep -h -E '^ +[0-9]+  (Zelk_|field)' "$logs"/fuzz-*.log \
    | sed -E 's/^ +([0-9]+)  /\1\t/' \
    | awk -F'\t' '{n[$2] += $1} END {for (k in n) printf "  %7d  %s\n", n[k], k}' | sort -k2
  findings "$logs"/fuzz-*.log && status=1
  return $status
}
