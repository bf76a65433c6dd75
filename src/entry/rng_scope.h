// The random-number scope around every call: R's generator state is read before the call and
// written back after it, on every way out. Nested calls (an entry point reached again from R
// code that runs inside a call, such as a warning handler) share the outermost scope.
#ifndef ZELK_ENTRY_RNG_SCOPE_H
#define ZELK_ENTRY_RNG_SCOPE_H

#include <Rcpp.h>

namespace zelk {

// Reads R's state when no scope is open, then counts the scope. If R raises while reading, the
// error travels as r_unwind and no scope was opened.
void open_rng_scope();

// Uncounts the scope first, then writes R's state back when it was the last one; the count is
// right again even when R raises while writing (guarded with `token`).
void close_rng_scope(SEXP token);

}  // namespace zelk

#endif
