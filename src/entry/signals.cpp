// Ctrl-C held back at the level of the process while a message to or from a cluster worker is
// written or read. R's socket code waits in R_SelectEx, which answers an interrupt even under
// suspendInterrupts(): a message cut there leaves the stream unreadable. A SIGINT blocked with
// the process's signal mask stays pending in the kernel instead, and R's own handler takes it as
// soon as the mask is restored, so the interrupt is raised once the message is whole. Zelk's
// worker threads block every signal, so R's thread is the only one it could reach.
//
//   Zelk_holdSigintC()           blocks SIGINT; returns the signal mask as it was (a raw vector)
//   Zelk_releaseSigintC(mask)    puts back the whole mask that the hold returned, whatever
//                                happened to it meanwhile (R's socket code leaves SIGPIPE
//                                blocked when a write to a dead worker fails); given anything
//                                else, unblocks SIGINT alone
//   Zelk_dropSigintC()           discards a SIGINT that is pending while blocked; TRUE if any
//
// On Windows, where Ctrl-C is no signal, each does nothing (the hold returns NULL, the drop
// FALSE).

#include <Rcpp.h>

#include <cstring>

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
    SEXP mask = PROTECT(Rf_allocVector(RAWSXP, sizeof(sigset_t)));
    const sigset_t set = only_sigint();
    // pthread_sigmask() writes only the signals the kernel has (8 bytes of glibc's 128), and the
    // whole set is returned: zero every byte first (sigemptyset need not), so that the value
    // holds nothing the stack left there and is the same from one call to the next.
    sigset_t previous;
    std::memset(&previous, 0, sizeof previous);
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    std::memcpy(RAW(mask), &previous, sizeof(sigset_t));
    UNPROTECT(1);
    return mask;
#else
    return R_NilValue;
#endif
}

extern "C" SEXP Zelk_releaseSigintC(SEXP mask) {
#ifdef ZELK_POSIX_SIGNALS
    if (TYPEOF(mask) == RAWSXP && XLENGTH(mask) == static_cast<R_xlen_t>(sizeof(sigset_t))) {
        sigset_t previous;
        std::memcpy(&previous, RAW(mask), sizeof(sigset_t));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    } else {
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
