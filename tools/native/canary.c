/* Deliberate faults, one for each detector that tools/check-native.sh relies on. The script
 * builds this file into a library of its own (never into Zelk) with the same flags as the build
 * under test and calls each function in a separate R process: each must be reported, or the
 * detector is not live (flags lost on the way to the compiler, runtime not preloaded, R's
 * imbalance check not reached) and a clean run of the real checks would prove nothing. */
#include <limits.h>
#include <R.h>
#include <Rinternals.h>

/* Reads one element past the end of x: AddressSanitizer and valgrind must report it (x longer
 * than 16 doubles has memory of its own from R's allocator). */
SEXP zelk_canary_overflow(SEXP x) {
    volatile const double* p = REAL(x);
    return Rf_ScalarReal(p[XLENGTH(x)]);
}

/* Signed integer overflow: UndefinedBehaviorSanitizer must report it. */
SEXP zelk_canary_overflow_int(SEXP x) {
    volatile int big = INT_MAX;
    return Rf_ScalarInteger(big + INTEGER(x)[0]);
}

/* Returns with one PROTECT too many: R must print "stack imbalance". */
SEXP zelk_canary_imbalance(void) {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 1));
    REAL(out)[0] = 1;
    return out;
}
