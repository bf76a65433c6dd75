// How a field call may run, from the user's settings:
//
//   options(Zelk.threads = n), or when that option is unset the environment variable
//   ZELK_NUM_THREADS: up to n threads, never more than the CPUs this process may run on;
//   1 (no thread started) when neither is set. Anything but a single positive whole number
//   fails with std::invalid_argument naming the setting and the value it holds.
//   options(Zelk.progress = TRUE): a progress line for long calls; off otherwise.
//   Tests only: ZELK_TEST_FAIL_TASK=k makes task k of each phase throw std::bad_alloc,
//   ZELK_TEST_TINY_TASKS=1 cuts every call into the smallest tasks, ZELK_TEST_GATE=file holds a
//   call's tasks until the file lets them run (common/workers.h), and
//   ZELK_TEST_MEMORY_AVAILABLE=<bytes> stands in for the memory the system has
//   (entry/analysis_points.cpp).
//
// Read on R's thread after the arguments are converted, so every conversion failure keeps its
// precedence over a bad setting.
#ifndef ZELK_ENTRY_RUN_SETTINGS_H
#define ZELK_ENTRY_RUN_SETTINGS_H

#include "common/workers.h"

namespace zelk {

RunSettings read_settings();

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

}  // namespace zelk

#endif
