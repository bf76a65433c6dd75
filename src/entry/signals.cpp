// Ctrl-C held back at the level of the process while a message to or from a cluster worker is
// written or read. R's socket code waits in R_SelectEx, which answers an interrupt even under
// suspendInterrupts(): a message cut there leaves the stream unreadable. A SIGINT blocked with
// the process's signal mask stays pending in the kernel instead, and R's own handler takes it as
// soon as the mask is restored, so the interrupt is raised once the message is whole. Zelk's
// worker threads block every signal, so R's thread is the only one it could reach.
//
//   Zelk_holdSigintC()           blocks SIGINT; TRUE when it was blocked already
//   Zelk_releaseSigintC(held)    unblocks SIGINT unless `held` (what the hold returned) is TRUE
//   Zelk_dropSigintC()           discards a SIGINT that is pending while blocked; TRUE if any
//
// On Windows, where Ctrl-C is no signal, each does nothing and returns FALSE.

#include <Rcpp.h>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <signal.h>
#define ZELK_POSIX_SIGNALS 1
#endif

namespace {

#ifdef ZELK_POSIX_SIGNALS
sigset_t only_sigint() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}
#endif

}  // namespace

// No C++ object with a destructor lives in these frames, and none of them can raise an R error.
extern "C" SEXP Zelk_holdSigintC() {
#ifdef ZELK_POSIX_SIGNALS
    const sigset_t set = only_sigint();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    return Rf_ScalarLogical(sigismember(&previous, SIGINT) == 1);
#else
    return Rf_ScalarLogical(FALSE);
#endif
}

extern "C" SEXP Zelk_releaseSigintC(SEXP held) {
#ifdef ZELK_POSIX_SIGNALS
    if (!(TYPEOF(held) == LGLSXP && XLENGTH(held) == 1 && LOGICAL(held)[0] == TRUE)) {
        const sigset_t set = only_sigint();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
#endif
    return R_NilValue;
}

extern "C" SEXP Zelk_dropSigintC() {
#ifdef ZELK_POSIX_SIGNALS
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGINT) != 1) {
        return Rf_ScalarLogical(FALSE);
    }
    // Only when SIGINT is blocked can it be pending; sigwait then takes it at once.
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    if (sigismember(&current, SIGINT) != 1) return Rf_ScalarLogical(FALSE);
    const sigset_t set = only_sigint();
    int taken = 0;
    sigwait(&set, &taken);
    return Rf_ScalarLogical(TRUE);
#else
    return Rf_ScalarLogical(FALSE);
#endif
}
