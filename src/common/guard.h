// Calling R from C++ without letting R's longjmp cross C++ frames.
//
// R reports its own errors (a failed allocation, a warning turned into an error by
// options(warn = 2), an error inside a coercion) by longjmp. Jumping over a C++ frame skips its
// destructors, so every R call that can raise goes through `guarded`: R_UnwindProtect catches the
// jump, we return to our own setjmp point and rethrow it as `r_unwind`, the C++ frames unwind
// normally, and the entry point resumes R's jump with R_ContinueUnwind once no C++ object is left.
#ifndef ZELK_COMMON_GUARD_H
#define ZELK_COMMON_GUARD_H

#include <Rcpp.h>

#include <csetjmp>

#include "common/ieee.h"

namespace zelk {

// An R jump in flight. Deliberately not a std::exception: nothing may mistake it for a failure
// of our own and translate it; only the entry frame catches it, to resume the jump.
struct r_unwind {
    SEXP token;
};

// The continuation token that guarded calls use. The entry frame installs a fresh, protected
// token for each call (nested calls each bring their own); without one, as when other native
// code calls a kernel directly, a token is made on the spot.
SEXP unwind_token();

// Installs `token` for the calls that follow and returns the one it replaces (null for none).
SEXP exchange_unwind_token(SEXP token);

// Runs `fn` (which returns a SEXP) guarded with `token`. `fn` runs inside R_UnwindProtect, and
// when R raises in it, R's longjmp leaves `fn`'s frame directly: `fn` must hold no object with a
// destructor (no std::string, container, Rcpp handle or Shield of its own; what it captures by
// reference lives outside and unwinds normally after the rethrow), and it must not throw, since
// a C++ exception crossing R_UnwindProtect would leave its context on R's context stack. Keep it
// to plain R API calls on SEXPs and pointers.
template <typename Fn>
SEXP guarded_with(SEXP token, Fn&& fn) {
    std::jmp_buf jump_back;
    struct Closure {
        Fn* fn;
        SEXP result;
    } closure{&fn, R_NilValue};
    if (setjmp(jump_back)) {
        throw r_unwind{token};
    }
    R_UnwindProtect(
        [](void* data) -> SEXP {
            Closure* c = static_cast<Closure*>(data);
            c->result = (*c->fn)();
            return c->result;
        },
        &closure,
        [](void* data, Rboolean jump) {
            if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
        },
        &jump_back, token);
    // The token keeps the last result alive in its CAR; let go of it.
    SETCAR(token, R_NilValue);
    return closure.result;
}

template <typename Fn>
SEXP guarded(Fn&& fn) {
    return guarded_with(unwind_token(), static_cast<Fn&&>(fn));
}

}  // namespace zelk

#endif
