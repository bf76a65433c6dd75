#include "common/guard.h"

namespace zelk {

namespace {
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
