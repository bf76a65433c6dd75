// The frame every entry point runs in: open the random-number scope, convert, call the kernel,
// hand the result to R, close the scope, and turn every failure into an R error.
//
// Nothing here lets R's longjmp cross a C++ frame that has destructors. The C++ part (`run`)
// catches everything, closes the scope and returns a plain Outcome; only then does `finish`,
// with no C++ object alive, signal the condition, resume R's own jump or return the value.
#ifndef ZELK_ENTRY_FRAME_H
#define ZELK_ENTRY_FRAME_H

#include <Rcpp.h>

#include <utility>

#include "common/guard.h"
#include "common/vectors.h"

namespace zelk {

// The per-call continuation tokens: one for the call, one for the clean-up after a failure
// (the first may still carry a jump in flight then). Made and protected before any C++ object.
struct CallTokens {
    SEXP call;
    SEXP cleanup;
    SEXP previous;
};

struct Outcome {
    enum class Kind { Value, Condition, Unknown, Unwind };
    Kind kind;
    SEXP object;  // the result, the condition, or the token of R's jump
};

// Runs one call. `thunk(body)` converts the arguments, calls the kernel and returns the result
// object already protected once.
using Thunk = SEXP (*)(void* body);

CallTokens begin_call();
Outcome run(Thunk thunk, void* body, const CallTokens& tokens);
SEXP finish(const Outcome& outcome);

// A kernel's result as an R object, protected once.
inline SEXP protect_result(double value) {
    SEXP out = guarded([] { return Rf_allocVector(REALSXP, 1); });
    PROTECT(out);
    REAL(out)[0] = value;
    return out;
}

template <typename Handle>
SEXP protect_result(const Handle& handle) {
    SEXP out = handle;
    PROTECT(out);
    return out;
}

// The body of every entry point. `body` converts (last argument first) and calls the kernel.
template <typename Body>
SEXP call_entry(Body body) {
    CallTokens tokens = begin_call();
    Thunk thunk = [](void* p) -> SEXP { return protect_result((*static_cast<Body*>(p))()); };
    return finish(run(thunk, &body, tokens));
}

}  // namespace zelk

#endif
