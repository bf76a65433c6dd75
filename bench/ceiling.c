/* What this machine allows threads to gain, measured by two plain loops that have no reason to
 * scale badly: one that only computes in registers, one that only reads memory. bench/run.R
 * compiles this file at run time and shows the two speed-ups beside Zelk's own.
 *
 * Only ceiling_times() touches R; the threads see plain C data, so no R call can happen off
 * R's thread. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime under -std=c99 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <R.h>
#include <Rinternals.h>

/* About 0.2 s on one thread of a 2.6 GHz EPYC: long next to starting the threads, short
 * enough to repeat. */
#define COMPUTE_STEPS 80000000L
#define ARRAY_LENGTH 100000000L /* 800 MB: as much as the one-predictor-row shape reads */

typedef struct {
  const double *from; /* memory workload: this thread's share of the array */
  long length;
  double sum;
} job;

/* Multiply and add as two roundings (the build passes -ffp-contract=off), like Zelk's kernels.
 * The chains are independent so the core is limited by its arithmetic units, not by one
 * chain's latency; x < 1 keeps every value finite and away from subnormals. */
static void *compute(void *arg) {
  job *j = arg;
  const double x = 0.999999, y = 1e-6;
  /* Named scalars, not an array: GCC keeps an array of accumulators in memory. */
  double a0 = 0, a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5;
  double a6 = 6, a7 = 7, a8 = 8, a9 = 9, a10 = 10, a11 = 11;
  for (long s = 0; s < COMPUTE_STEPS; s++) {
    a0 = a0 * x + y; a1 = a1 * x + y; a2 = a2 * x + y; a3 = a3 * x + y;
    a4 = a4 * x + y; a5 = a5 * x + y; a6 = a6 * x + y; a7 = a7 * x + y;
    a8 = a8 * x + y; a9 = a9 * x + y; a10 = a10 * x + y; a11 = a11 * x + y;
  }
  /* Stored where the caller reads it, so the loop cannot be dropped. */
  j->sum = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11;
  return NULL;
}

/* Several accumulators so that the adds never wait on each other and only the memory
 * system sets the pace. */
static void *read_share(void *arg) {
  job *j = arg;
  const double *v = j->from;
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  long i = 0;
  for (; i + 8 <= j->length; i += 8) {
    s0 += v[i]; s1 += v[i + 1]; s2 += v[i + 2]; s3 += v[i + 3];
    s4 += v[i + 4]; s5 += v[i + 5]; s6 += v[i + 6]; s7 += v[i + 7];
  }
  for (; i < j->length; i++) s0 += v[i];
  j->sum = s0 + s1 + s2 + s3 + s4 + s5 + s6 + s7;
  return NULL;
}

/* Kept between calls: filling 800 MB takes longer than reading it, and the pages must be
 * mapped before the clock starts. */
static double *array = NULL;

static double *shared_array(void) {
  if (array == NULL) {
    array = malloc(ARRAY_LENGTH * sizeof(double));
    if (array == NULL) return NULL;
    for (long i = 0; i < ARRAY_LENGTH; i++) array[i] = (double)(i % 1000);
  }
  return array;
}

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Summed into a volatile so the compiler must keep every thread's work. */
static volatile double sink;

/* Wall seconds for `threads` threads to run the workload `what` ("compute" or "memory");
 * what = "free" releases the array and returns NA. */
SEXP ceiling_times(SEXP threads, SEXP what) {
  int n = asInteger(threads);
  const char *w = CHAR(asChar(what));
  if (strcmp(w, "free") == 0) {
    free(array);
    array = NULL;
    return ScalarReal(NA_REAL);
  }
  int memory = strcmp(w, "memory") == 0;
  if (!memory && strcmp(w, "compute") != 0) error("unknown workload '%s'", w);
  if (n == NA_INTEGER || n < 1) error("threads must be a positive whole number");
  const double *data = NULL;
  if (memory && (data = shared_array()) == NULL) error("cannot allocate the 800 MB array");

  job *jobs = (job *)R_alloc(n, sizeof(job));
  pthread_t *ids = (pthread_t *)R_alloc(n, sizeof(pthread_t));
  for (int t = 0; t < n; t++) {
    long start = ARRAY_LENGTH * t / n, end = ARRAY_LENGTH * (t + 1) / n;
    jobs[t].from = data == NULL ? NULL : data + start;
    jobs[t].length = end - start;
    jobs[t].sum = 0;
  }

  double t0 = seconds_now();
  int started = 0, failed = 0;
  for (; started < n; started++) {
    if (pthread_create(&ids[started], NULL, memory ? read_share : compute, &jobs[started])) {
      failed = 1;
      break;
    }
  }
  /* Join whatever started before raising an error: no thread may outlive this call. */
  for (int t = 0; t < started; t++) pthread_join(ids[t], NULL);
  double elapsed = seconds_now() - t0;
  if (failed) error("could only start %d of %d threads", started, n);

  double total = 0;
  for (int t = 0; t < n; t++) total += jobs[t].sum;
  sink = total;
  return ScalarReal(elapsed);
}
