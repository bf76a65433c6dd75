#include "entry/run_settings.h"

#include <Rcpp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <new>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "common/guard.h"
#include "common/progress.h"

namespace zelk {

namespace {

// A setting's thread count as the policy allows it: at most the usable CPUs.
RunSettings plan_of(double threads, bool progress) {
    RunSettings plan;
    plan.threads = threads <= 1 ? 1 : static_cast<int>(std::fmin(threads, usable_cpus()));
    plan.progress = progress;
    plan.hooks = read_test_hooks();
    return plan;
}

}  // namespace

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
    // R's exact_settings() gives c(threads, progress), or the text of the first bad setting.
    SEXP got = guarded([] {
        SEXP ns = PROTECT(R_FindNamespace(Rf_mkString("Zelk")));
        SEXP call = PROTECT(Rf_lang1(Rf_install("exact_settings")));
        SEXP out = Rf_eval(call, ns);
        UNPROTECT(2);
        return out;
    });
    // Nothing below allocates in R until `got` is read, so it needs no protection.
    if (TYPEOF(got) == STRSXP && XLENGTH(got) == 1) {
        throw std::invalid_argument(CHAR(STRING_ELT(got, 0)));
    }
    return settings_of(got);
}

RunSettings settings_of(SEXP settings) {
    if (TYPEOF(settings) != REALSXP || XLENGTH(settings) != 2) {
        throw std::invalid_argument("settings must be c(threads, progress), as R checks them");
    }
    return plan_of(REAL(settings)[0], REAL(settings)[1] != 0);
}

}  // namespace zelk

// ---- the progress line that R keeps across calls ------------------------------------------

namespace {

void drop_line(SEXP handle) {
    delete static_cast<zelk::Progress*>(R_ExternalPtrAddr(handle));
    R_ClearExternalPtr(handle);
}

}  // namespace

// Internal, for the lines of the R face (R/progress.R): op "new" makes a line (its quiet start
// counted from now) and returns its handle; "share" draws `done` of `total` units as a field
// call's own line does; "count" draws "Zelk: <done> blocks read"; "clear" blanks it. So every
// line Zelk shows is drawn by common/progress.cpp. Nothing here can raise an R error or throw
// (no frame of its own, no object with a destructor on the stack, no allocation that can fail
// but the line's own), and it touches no random-number state, unlike call_entry's frame.
extern "C" SEXP Zelk_progressC(SEXP line, SEXP op, SEXP done, SEXP total) {
    // Checked before anything is made, so that R's error jumps over no C++ frame.
    if (TYPEOF(op) != STRSXP || XLENGTH(op) != 1 || STRING_ELT(op, 0) == NA_STRING) {
        Rf_error("op must be one of \"new\", \"share\", \"count\" or \"clear\"");
    }
    const char* what = CHAR(STRING_ELT(op, 0));
    const bool known = std::strcmp(what, "new") == 0 || std::strcmp(what, "share") == 0 ||
                       std::strcmp(what, "count") == 0 || std::strcmp(what, "clear") == 0;
    if (!known) Rf_error("op must be one of \"new\", \"share\", \"count\" or \"clear\"");
    const bool counts = std::strcmp(what, "share") == 0 || std::strcmp(what, "count") == 0;
    if (counts && (TYPEOF(done) != REALSXP || XLENGTH(done) != 1 || TYPEOF(total) != REALSXP ||
                   XLENGTH(total) != 1)) {
        Rf_error("done and total must be single doubles");
    }
    SEXP tag = Rf_install("zelk_progress_line");
    if (std::strcmp(what, "new") != 0 &&
        (TYPEOF(line) != EXTPTRSXP || R_ExternalPtrTag(line) != tag)) {
        Rf_error("line must be a handle that op \"new\" made");
    }
    if (std::strcmp(what, "new") == 0) {
        zelk::Progress* p = new (std::nothrow) zelk::Progress(true, 0.0);
        SEXP handle = PROTECT(R_MakeExternalPtr(p, tag, R_NilValue));
        R_RegisterCFinalizerEx(handle, drop_line, TRUE);
        UNPROTECT(1);
        return handle;
    }
    zelk::Progress* p = static_cast<zelk::Progress*>(R_ExternalPtrAddr(line));
    if (p == nullptr) return R_NilValue;
    if (std::strcmp(what, "share") == 0) {
        p->reach(REAL(done)[0], REAL(total)[0]);
        p->show();
    } else if (std::strcmp(what, "count") == 0) {
        p->show_count(REAL(done)[0], "block", "blocks");
    } else {
        p->clear();
    }
    return R_NilValue;
}
