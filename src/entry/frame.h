// The frame every entry point runs in: open the random-number scope, convert, call the kernel,
// hand the result to R, close the scope, and turn every failure into an R error.
//
// Nothing here lets R's longjmp cross a C++ frame that has destructors. The C++ part (`run`)
// catches everything, closes the scope and returns a plain Outcome; only then does `finish`,
// with no C++ object alive, signal the condition, resume R's own jump or return the value.
#ifndef ZELK_ENTRY_FRAME_H
#define ZELK_ENTRY_FRAME_H

#include <Rcpp.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "common/guard.h"
#include "common/vectors.h"

namespace zelk {

// The field analysis functions' failure for memory the system cannot give (entry/
// analysis_points.cpp): the frame makes it the condition list(message, call, bytes, available)
// of class c("zelk_memory_error", "zelk_error", "error", "condition"), `bytes` the need and
// `available` the system's answer (NA when the need is refused whatever the answer, or when a
// std::bad_alloc escaped). The exact entry points never throw it.
class memory_refusal : public std::runtime_error {
public:
    memory_refusal(const std::string& message, double bytes, double available)
        : std::runtime_error(message), bytes_(bytes), available_(available) {}
    double bytes() const { return bytes_; }
    double available() const { return available_; }

private:
    double bytes_;
    double available_;
};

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

// What these three leave on R's protection stack, counted from the depth the entry point was
// called at, for each outcome:
//
//                  Value           Condition        Unknown   Unwind
//   begin_call     2 (the tokens)  2                2         2
//   thunk          3 (+ result)    2 (it threw)     2         2 if it threw, 3 if it returned (a)
//   end of run     2 (b)           3 (+ condition)  2         2, or 3 (a)
//   finish         0, returns      jumps (c)        jumps     jumps
//
// A thunk that throws leaves 2: an R jump caught by `guarded` resets the stack to its depth when
// that guarded call began, and whatever a C++ scope protected above it (Rcpp's Shield) is
// unprotected as the scope unwinds. Raising while closing the scope or making the condition
// after a failure also leaves 2, as an Unwind.
// (a) The thunk returned and writing the random-number state back raised: the result is still
//     protected.
// (b) run unprotects the result once the scope has closed; nothing allocates from there until
//     finish returns it, so it cannot be collected.
// (c) stop, Rf_error and R_ContinueUnwind jump, and a jump resets the stack to the depth of the
//     context it lands in, dropping what the frame holds. finish's UNPROTECT(3) after the two
//     stop calls is reached only if both returned, which base's stop never does.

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
