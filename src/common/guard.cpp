#include "common/guard.h"

namespace zelk {

namespace {
// The token guarded calls use: a changing global, as the scope count of entry/rng_scope.cpp is.
// Each entry frame installs its own and puts the one it found back as it leaves, so between
// calls it is null, or the token kept for good for a direct native caller.
SEXP installed_token = nullptr;
}

SEXP unwind_token() {
    if (installed_token != nullptr) return installed_token;
    // A direct native caller has no entry frame: make a token and keep it for good.
    SEXP token = R_MakeUnwindCont();
    R_PreserveObject(token);
    installed_token = token;
    return token;
}

SEXP exchange_unwind_token(SEXP token) {
    SEXP previous = installed_token;
    installed_token = token;
    return previous;
}

}  // namespace zelk
