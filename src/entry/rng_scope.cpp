#include "entry/rng_scope.h"

#include "common/guard.h"

namespace zelk {

namespace {
// The library's only changing global: 0 between calls.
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
