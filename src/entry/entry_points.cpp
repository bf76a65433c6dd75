// The R-callable entry points. Each converts its arguments from the last to the first (so with
// several bad arguments the last one's failure is reported), calls its kernel once and hands the
// result to R; the shared frame does everything else. The field kernels then read the user's
// thread settings (after the conversions, so a bad setting never hides a bad argument) and run
// under them.
#include <stdexcept>
#include <string>

#include "entry/convert.h"
#include "entry/exact_kernels.h"
#include "entry/frame.h"
#include "entry/run_settings.h"
#include "field/paths/isa.h"

extern "C" SEXP Zelk_corC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return corC(xs, ys);
    });
}

extern "C" SEXP Zelk_lmC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return lmC(xs, ys);
    });
}

extern "C" SEXP Zelk_findudC(SEXP x) {
    return zelk::call_entry([x] {
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return findudC(xs);
    });
}

extern "C" SEXP Zelk_iodaC(SEXP x, SEXP y) {
    return zelk::call_entry([x, y] {
        Rcpp::NumericVector ys = zelk::as_numeric_vector(y);
        Rcpp::NumericVector xs = zelk::as_numeric_vector(x);
        return iodaC(xs, ys);
    });
}

namespace {

// The field entry points' conversions, last argument first, each written once: for the entry
// point itself and for Zelk_convertC.
struct RsqArgs {
    Rcpp::NumericMatrix pred, resp;
    bool unit;
};
RsqArgs rsq_args(SEXP pred, SEXP resp, SEXP unitVariance) {
    const bool unit = zelk::as_flag(unitVariance);
    Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
    Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
    return RsqArgs{p, r, unit};
}

struct LmArgs {
    Rcpp::NumericMatrix pred, resp;
    int row;
};
LmArgs lm_args(SEXP pred, SEXP resp, SEXP predRow) {
    const int row = zelk::as_int(predRow);
    Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
    Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
    return LmArgs{p, r, row};
}

struct IodaArgs {
    Rcpp::NumericMatrix pred, resp;
};
IodaArgs ioda_args(SEXP pred, SEXP resp) {
    Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
    Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
    return IodaArgs{p, r};
}

}  // namespace

extern "C" SEXP Zelk_predRsquaredSum(SEXP pred, SEXP resp, SEXP unitVariance) {
    return zelk::call_entry([pred, resp, unitVariance] {
        const RsqArgs a = rsq_args(pred, resp, unitVariance);
        return zelk::rsq_sum(a.pred, a.resp, a.unit, zelk::read_settings());
    });
}

extern "C" SEXP Zelk_respLmParam(SEXP pred, SEXP resp, SEXP predRow) {
    return zelk::call_entry([pred, resp, predRow] {
        const LmArgs a = lm_args(pred, resp, predRow);
        return zelk::resp_lm(a.pred, a.resp, a.row, zelk::read_settings());
    });
}

extern "C" SEXP Zelk_iodaSumC(SEXP pred, SEXP resp) {
    return zelk::call_entry([pred, resp] {
        const IodaArgs a = ioda_args(pred, resp);
        return zelk::ioda_sum(a.pred, a.resp, zelk::read_settings());
    });
}

// Internal, for the split over processes (split_exact() in R/field.R, which runs it before it
// cuts the blocks): exactly the conversions of the field entry point named `entry` on the list
// `args` of its arguments, with their failures, and no kernel and no setting read. Returns NULL.
//
// `entry` and `args` are checked before anything reads them: STRING_ELT() and VECTOR_ELT() raise
// R's error on an object of another type, by a jump that would cross this frame, and read past
// the end of a shorter vector unchecked.
namespace {

// The number of arguments of the field entry point `name`, or 0 when it names none.
int field_arguments(const std::string& name) {
    if (name == "Zelk_predRsquaredSum" || name == "Zelk_respLmParam") return 3;
    if (name == "Zelk_iodaSumC") return 2;
    return 0;
}

std::string entry_name(SEXP entry) {
    if (TYPEOF(entry) != STRSXP || XLENGTH(entry) != 1) {
        throw std::invalid_argument("entry must be one string");
    }
    // A string vector may be ALTREP (a deferred conversion), whose element is made on demand.
    SEXP name = zelk::guarded([entry] { return STRING_ELT(entry, 0); });
    if (name == NA_STRING) throw std::invalid_argument("entry must be one string");
    return CHAR(name);
}

}  // namespace

extern "C" SEXP Zelk_convertC(SEXP entry, SEXP args) {
    return zelk::call_entry([entry, args] {
        const std::string name = entry_name(entry);
        const int count = field_arguments(name);
        if (count == 0) throw std::invalid_argument("no field entry point named " + name);
        if (TYPEOF(args) != VECSXP || XLENGTH(args) != count) {
            throw std::invalid_argument("args must be a list of the " + std::to_string(count) +
                                        " arguments of " + name);
        }
        const auto arg = [args](R_xlen_t k) {
            return zelk::guarded([args, k] { return VECTOR_ELT(args, k); });
        };
        if (name == "Zelk_predRsquaredSum") {
            rsq_args(arg(0), arg(1), arg(2));
        } else if (name == "Zelk_respLmParam") {
            lm_args(arg(0), arg(1), arg(2));
        } else {
            ioda_args(arg(0), arg(1));
        }
        return R_NilValue;
    });
}

// Internal: the instruction-set path the field kernels take in this process, the popcount of
// their agreement counts, and the paths this CPU could run (field/paths/isa.h), as
// list(path = "avx512", popcount = "vector", cpu = c("plain", "baseline", ...)).
extern "C" SEXP Zelk_pathC() {
    return zelk::call_entry([] {
        const zelk::Isa paths[] = {zelk::Isa::Plain, zelk::Isa::Baseline, zelk::Isa::Avx2,
                                   zelk::Isa::Avx512};
        const char* path = zelk::isa_name(zelk::chosen_isa());
        const char* popcount = zelk::popcount_name(zelk::chosen_popcount());
        const char* cpu[4];
        int runs = 0;
        for (zelk::Isa p : paths) {
            if (zelk::cpu_runs(p)) cpu[runs++] = zelk::isa_name(p);
        }
        SEXP out = zelk::guarded([path, popcount, &cpu, runs] {
            SEXP list = PROTECT(Rf_allocVector(VECSXP, 3));
            SET_VECTOR_ELT(list, 0, Rf_mkString(path));
            SET_VECTOR_ELT(list, 1, Rf_mkString(popcount));
            SEXP names = Rf_allocVector(STRSXP, runs);
            SET_VECTOR_ELT(list, 2, names);
            for (int k = 0; k < runs; ++k) SET_STRING_ELT(names, k, Rf_mkChar(cpu[k]));
            names = Rf_allocVector(STRSXP, 3);
            Rf_setAttrib(list, R_NamesSymbol, names);
            SET_STRING_ELT(names, 0, Rf_mkChar("path"));
            SET_STRING_ELT(names, 1, Rf_mkChar("popcount"));
            SET_STRING_ELT(names, 2, Rf_mkChar("cpu"));
            UNPROTECT(1);
            return list;
        });
        // Handed on as is: an Rcpp handle would allocate (its protection cell) unguarded.
        return out;
    });
}

// Internal: answers a Ctrl-C that R has not acted on yet. R code that holds interrupts back
// around a piece of work (suspendInterrupts) calls it afterwards, so that an interrupt pressed
// meanwhile is raised there rather than wherever R next happens to look. No C++ object lives
// in this frame, so R's jump may leave it directly.
extern "C" SEXP Zelk_interruptC() {
    R_CheckUserInterrupt();
    return R_NilValue;
}
