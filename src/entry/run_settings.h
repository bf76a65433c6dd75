// How a field call may run, from the user's settings, which R reads and checks (R/conditions.R,
// the table of Zelk.* options): the library never reads or describes an R value of a setting.
//
//   options(Zelk.threads = n), or when that option is unset the environment variable
//   ZELK_NUM_THREADS: up to n threads, never more than the CPUs this process may run on;
//   1 (no thread started) when neither is set.
//   options(Zelk.progress = TRUE): a progress line for long calls; off otherwise.
//   Tests only: ZELK_TEST_FAIL_TASK=k makes task k of each phase throw std::bad_alloc,
//   ZELK_TEST_TINY_TASKS=1 cuts every call into the smallest tasks, ZELK_TEST_GATE=file holds a
//   call's tasks until the file lets them run (common/workers.h), and
//   ZELK_TEST_MEMORY_AVAILABLE=<bytes> stands in for the memory the system has
//   (entry/analysis_points.cpp).
//
// Both are read on R's thread after the arguments are converted, so every conversion failure
// keeps its precedence over a bad setting.
#ifndef ZELK_ENTRY_RUN_SETTINGS_H
#define ZELK_ENTRY_RUN_SETTINGS_H

#include <Rcpp.h>

#include "common/workers.h"

namespace zelk {

// The exact entry points, whose arguments are fixed: the settings as R's exact_settings()
// reads and checks them. A bad one fails with std::invalid_argument and R's text of it
// ("option Zelk.threads must be a single positive whole number, not 0").
RunSettings read_settings();

// The field analysis entry points: the settings R has checked and passed as the double vector
// c(threads, progress) (R/conditions.R, library_settings()).
RunSettings settings_of(SEXP settings);

// The test hooks alone, for a memory check that runs no kernel.
TestHooks read_test_hooks();

// The CPUs this process may run on (its affinity mask), at least 1.
int usable_cpus();

}  // namespace zelk

#endif
