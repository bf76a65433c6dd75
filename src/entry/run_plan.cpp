/*
 * Gathers the settings of a run into a Plan: a thread count, a progress switch and two test
 * switches. The thread count comes from the R option, else from the environment, else is 1, and is
 * then capped by the CPUs the process may use. A malformed count throws before the later settings
 * are read. The option lookups call R's API, so this belongs on R's thread.
 */
#include "entry/run_plan.h"

#include <Rcpp.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "common/guard.h"

namespace zelk {

namespace {

constexpr const char* kWholeNumber = " must be a single positive whole number, not ";

SEXP option(const char* name) {
    return guarded([name] { return Rf_GetOption1(Rf_install(name)); });
}

// The value as R prints it in code (2.5, "4", c(1, 2), NA, TRUE), on one line.
std::string deparsed(SEXP value) {
    // Only R objects live inside the lambda, so an R error during the evaluation skips no C++
    // destructor; the string is built afterwards.
    SEXP text = guarded([value] {
        SEXP width = PROTECT(Rf_ScalarInteger(500));
        SEXP call = PROTECT(Rf_lang3(Rf_install("deparse"), value, width));
        SET_TAG(CDDR(call), Rf_install("width.cutoff"));
        SEXP out = Rf_eval(call, R_BaseEnv);
        UNPROTECT(2);
        return out;
    });
    PROTECT(text);
    std::string out;
    for (R_xlen_t i = 0; i < XLENGTH(text); ++i) {
        if (i > 0) out += ' ';
        out += CHAR(STRING_ELT(text, i));
    }
    UNPROTECT(1);
    return out;
}

// A whole number >= 1 from an R value, or 0 when it is anything else.
double whole_count(SEXP value) {
    if (XLENGTH(value) != 1) return 0;
    double v = 0;
    if (TYPEOF(value) == INTSXP) {
        if (INTEGER(value)[0] == NA_INTEGER) return 0;
        v = INTEGER(value)[0];
    } else if (TYPEOF(value) == REALSXP) {
        v = REAL(value)[0];
    } else {
        return 0;
    }
    // NA, NaN and Inf fail the first test; 2.5 fails the last, since its floor is 2.
    if (!std::isfinite(v) || v < 1 || std::floor(v) != v) return 0;
    return v;
}

// A whole number >= 1 written in decimal digits (spaces around allowed), or 0.
double whole_count(const char* text) {
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // strtod also reads forms such as 1e3, 0x10 and 2.5, so each character it consumed must be a
    // digit: 1e3 stops at the e and gives 0.
    for (const char* q = p; q < end; ++q) {
        if (*q < '0' || *q > '9') return 0;
    }
    while (*end == ' ') ++end;
    if (*end != '\0' || errno != 0 || v < 1) return 0;
    return v;
}

// A bad option throws and never falls through to the environment variable. The count stays a
// double because it may exceed an int until read_plan caps it.
double requested_threads() {
    SEXP value = option("Zelk.threads");
    if (value != R_NilValue) {
        const double n = whole_count(value);
        if (n == 0) {
            throw std::invalid_argument(std::string("option Zelk.threads") + kWholeNumber +
                                        deparsed(value));
        }
        return n;
    }
    const char* text = std::getenv("ZELK_NUM_THREADS");
    if (text == nullptr || *text == '\0') return 1;
    const double n = whole_count(text);
    if (n == 0) {
        throw std::invalid_argument(std::string("environment variable ZELK_NUM_THREADS") +
                                    kWholeNumber + "\"" + text + "\"");
    }
    return n;
}

}  // namespace

int usable_cpus() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    // Reached off Linux or when the affinity call fails; hardware_concurrency may return 0 for
    // unknown, which becomes 1.
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

Plan read_plan() {
    Plan plan;
    const double threads = requested_threads();
    // The minimum is taken in double before the cast, as converting 1e10 to int would be
    // undefined; with 8 usable CPUs it gives 8.
    plan.threads = threads <= 1 ? 1 : static_cast<int>(std::fmin(threads, usable_cpus()));
    SEXP progress = option("Zelk.progress");
    plan.progress = TYPEOF(progress) == LGLSXP && XLENGTH(progress) == 1 &&
                    LOGICAL(progress)[0] == TRUE;
    const char* fail = std::getenv("ZELK_TEST_FAIL_TASK");
    if (fail != nullptr && *fail != '\0') plan.fail_task = std::strtoll(fail, nullptr, 10);
    const char* tiny = std::getenv("ZELK_TEST_TINY_TASKS");
    plan.tiny_tasks = tiny != nullptr && std::strcmp(tiny, "1") == 0;
    return plan;
}

}  // namespace zelk
