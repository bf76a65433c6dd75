#include "entry/run_settings.h"

#include <Rcpp.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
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
// Vectors up to this long are shown element by element; longer ones by type and length.
constexpr R_xlen_t kShownElements = 5;
constexpr std::size_t kShownCharacters = 80;

// An option's value. An ALTREP value (a compact sequence, a deferred string conversion) makes
// its elements when they are first read, which allocates, so the few that the checks and
// messages below read are read here, guarded; a longer one is shown by type and length only.
SEXP option(const char* name) {
    return guarded([name] {
        SEXP value = Rf_GetOption1(Rf_install(name));
        if (ALTREP(value) && XLENGTH(value) <= kShownElements) {
            switch (TYPEOF(value)) {
                case LGLSXP: LOGICAL(value); break;
                case INTSXP: INTEGER(value); break;
                case REALSXP: REAL(value); break;
                case STRSXP:
                    for (R_xlen_t i = 0; i < XLENGTH(value); ++i) STRING_ELT(value, i);
                    break;
                default: break;
            }
        }
        return value;
    });
}

const char* vector_kind(SEXPTYPE type) {
    switch (type) {
        case LGLSXP:
            return "logical";
        case INTSXP:
            return "integer";
        case REALSXP:
            return "double";
        case CPLXSXP:
            return "complex";
        case STRSXP:
            return "character";
        case RAWSXP:
            return "raw";
        case VECSXP:
            return "list";
        default:
            return nullptr;
    }
}

// Whether 15 significant digits, R's own default, read back as every double of `value`.
bool round_trips(SEXP value) {
    if (TYPEOF(value) != REALSXP) return true;
    for (R_xlen_t i = 0; i < XLENGTH(value); ++i) {
        const double v = REAL(value)[i];
        if (!std::isfinite(v)) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", v);
        if (std::strtod(text, nullptr) != v) return false;
    }
    return true;
}

// A short atomic vector as R code, without its attributes; with 17 digits where 15 would show
// 4 + 1e-15 as 4.
std::string deparsed(SEXP value) {
    const bool exact = !round_trips(value);
    SEXP text = guarded([value, exact] {
        SEXP bare = PROTECT(Rf_allocVector(TYPEOF(value), XLENGTH(value)));
        for (R_xlen_t i = 0; i < XLENGTH(value); ++i) {
            switch (TYPEOF(value)) {
                case LGLSXP: LOGICAL(bare)[i] = LOGICAL(value)[i]; break;
                case INTSXP: INTEGER(bare)[i] = INTEGER(value)[i]; break;
                case REALSXP: REAL(bare)[i] = REAL(value)[i]; break;
                case CPLXSXP: COMPLEX(bare)[i] = COMPLEX(value)[i]; break;
                case RAWSXP: RAW(bare)[i] = RAW(value)[i]; break;
                default: SET_STRING_ELT(bare, i, STRING_ELT(value, i)); break;
            }
        }
        SEXP control = PROTECT(Rf_allocVector(STRSXP, exact ? 5 : 4));
        SET_STRING_ELT(control, 0, Rf_mkChar("keepNA"));
        SET_STRING_ELT(control, 1, Rf_mkChar("keepInteger"));
        SET_STRING_ELT(control, 2, Rf_mkChar("niceNames"));
        SET_STRING_ELT(control, 3, Rf_mkChar("showAttributes"));
        if (exact) SET_STRING_ELT(control, 4, Rf_mkChar("digits17"));
        SEXP width = PROTECT(Rf_ScalarInteger(500));
        SEXP call = PROTECT(Rf_lang4(Rf_install("deparse"), bare, width, control));
        SET_TAG(CDDR(call), Rf_install("width.cutoff"));
        SET_TAG(CDR(CDDR(call)), Rf_install("control"));
        SEXP out = Rf_eval(call, R_BaseEnv);
        UNPROTECT(4);
        return out;
    });
    PROTECT(text);
    std::string out;
    for (R_xlen_t i = 0; i < XLENGTH(text); ++i) {
        if (i > 0) out += ' ';
        out += CHAR(STRING_ELT(text, i));
    }
    UNPROTECT(1);
    if (out.size() > kShownCharacters) out = out.substr(0, kShownCharacters - 3) + "...";
    return out;
}

// How a setting's value reads in a message: faithfully for a short vector, and briefly, by its
// kind, for anything else (a long vector's elements would make a message of megabytes).
std::string shown(SEXP value) {
    if (IS_S4_OBJECT(value)) return "an S4 object";
    switch (TYPEOF(value)) {
        case SYMSXP:
            return "a symbol";
        case LANGSXP:
            return "a call";
        case CLOSXP:
        case BUILTINSXP:
        case SPECIALSXP:
            return "a function";
        case ENVSXP:
            return "an environment";
        default:
            break;
    }
    const char* kind = vector_kind(TYPEOF(value));
    if (kind == nullptr) return std::string("an object of type ") + Rf_type2char(TYPEOF(value));
    if (Rf_isFactor(value)) return "a factor of length " + std::to_string(XLENGTH(value));
    const std::string length = std::to_string(XLENGTH(value));
    if (TYPEOF(value) == VECSXP) return "a list of length " + length;
    if (XLENGTH(value) > kShownElements) {
        const char* article = TYPEOF(value) == INTSXP ? "an " : "a ";
        return article + std::string(kind) + " vector of length " + length;
    }
    return deparsed(value);
}

// A whole number >= 1 from an R value: a double or an integer (names, dimensions and other
// attributes allowed; a factor, whose numbers are codes, and an S4 object are not), or 0.
double whole_count(SEXP value) {
    if (TYPEOF(value) != INTSXP && TYPEOF(value) != REALSXP) return 0;
    if (IS_S4_OBJECT(value) || Rf_isFactor(value) || XLENGTH(value) != 1) return 0;
    double v = 0;
    if (TYPEOF(value) == INTSXP) {
        if (INTEGER(value)[0] == NA_INTEGER) return 0;
        v = INTEGER(value)[0];
    } else {
        v = REAL(value)[0];
    }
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
    for (const char* q = p; q < end; ++q) {
        if (*q < '0' || *q > '9') return 0;
    }
    while (*end == ' ') ++end;
    if (*end != '\0' || errno != 0 || v < 1) return 0;
    return v;
}

double requested_threads() {
    SEXP value = option("Zelk.threads");
    if (value != R_NilValue) {
        const double n = whole_count(value);
        if (n == 0) {
            throw std::invalid_argument(std::string("option Zelk.threads") + kWholeNumber +
                                        shown(value));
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

// TRUE or FALSE; unset is FALSE. Anything else is refused, so that "yes" or 1 cannot quietly
// mean off.
bool requested_progress() {
    SEXP value = option("Zelk.progress");
    if (value == R_NilValue) return false;
    if (TYPEOF(value) == LGLSXP && !IS_S4_OBJECT(value) && XLENGTH(value) == 1 &&
        LOGICAL(value)[0] != NA_LOGICAL) {
        return LOGICAL(value)[0] == TRUE;
    }
    throw std::invalid_argument("option Zelk.progress must be TRUE or FALSE, not " +
                                shown(value));
}

// The planted faults of common/workers.h, from ZELK_TEST_FAIL_TASK (task numbers separated by
// commas), ZELK_TEST_TINY_TASKS=1 and ZELK_TEST_REFUSE_THREADS (threads the system grants), and
// the phase clock of ZELK_PHASE_TIMES=1, the gate file of ZELK_TEST_GATE, and the memory the
// field analysis functions' check takes the system to have, ZELK_TEST_MEMORY_AVAILABLE=<bytes>.
TestHooks read_test_hooks() {
    TestHooks hooks;
    const char* fail = std::getenv("ZELK_TEST_FAIL_TASK");
    for (const char* p = fail; p != nullptr && *p != '\0' && hooks.fail_count < TestHooks::kMaxFailTasks;) {
        char* end = nullptr;
        const long long task = std::strtoll(p, &end, 10);
        if (end == p) break;
        hooks.fail_tasks[hooks.fail_count++] = task;
        p = *end == ',' ? end + 1 : end;
    }
    const char* tiny = std::getenv("ZELK_TEST_TINY_TASKS");
    hooks.tiny_tasks = tiny != nullptr && std::strcmp(tiny, "1") == 0;
    const char* limit = std::getenv("ZELK_TEST_REFUSE_THREADS");
    if (limit != nullptr && *limit != '\0') hooks.thread_limit = std::atoi(limit);
    const char* times = std::getenv("ZELK_PHASE_TIMES");
    hooks.phase_times = times != nullptr && std::strcmp(times, "1") == 0;
    const char* gate = std::getenv("ZELK_TEST_GATE");
    if (gate != nullptr) hooks.gate = gate;
    const char* memory = std::getenv("ZELK_TEST_MEMORY_AVAILABLE");
    if (memory != nullptr && *memory != '\0') {
        char* end = nullptr;
        const double bytes = std::strtod(memory, &end);
        if (end != memory && bytes >= 0) hooks.memory_available = bytes;
    }
    return hooks;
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
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

RunSettings read_settings() {
    RunSettings plan;
    const double threads = requested_threads();
    plan.threads = threads <= 1 ? 1 : static_cast<int>(std::fmin(threads, usable_cpus()));
    plan.progress = requested_progress();
    plan.hooks = read_test_hooks();
    return plan;
}

}  // namespace zelk
