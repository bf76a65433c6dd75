#include "entry/rng_scope.h"

#include "common/guard.h"

namespace zelk {

namespace {
// The open scopes: 0 between calls. One of the library's two globals that change during a call;
// the other is the installed continuation token of common/guard.cpp. The instruction-set choices
// of field/ are made once, on first use, and do not change after.
int open_scopes = 0;
}  // namespace

void open_rng_scope() {
    if (open_scopes == 0) {
        guarded([] {
            GetRNGstate();
            return R_NilValue;
        });
    }
    ++open_scopes;
}

void close_rng_scope(SEXP token) {
    if (--open_scopes == 0) {
        guarded_with(token, [] {
            PutRNGstate();
            return R_NilValue;
        });
    }
}

}  // namespace zelk
