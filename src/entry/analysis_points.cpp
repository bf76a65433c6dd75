// Internal entry points of the field analysis functions (R/field-values.R): fieldScores,
// fieldCor, fieldLm, fieldTest and fieldScan call these once their R code has checked every
// argument. They still convert what they are given as the exact entry points do (last argument
// first), so that no call can read what is not there. R has matched the score (an integer code)
// and read and checked the run settings, which come last as c(threads, progress) and are taken
// after the conversions.
//
// Memory: each of them hands its kernel a check (RunSettings::memory) that holds what the kernel
// will allocate, counted before it allocates any of it (MemoryNeed, common/scratch.h), against
// what the system can still give (common/system_memory.h; the test hook
// ZELK_TEST_MEMORY_AVAILABLE in its place), and refuses a need of more values than one R
// vector holds whatever the answer. A refusal, and a std::bad_alloc that escapes a kernel all
// the same, reach R as memory_refusal (entry/frame.h): what was asked for, how much, and what
// to do. R's functions put their own name before the message and their call in the condition.
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/scratch.h"
#include "common/system_memory.h"
#include "common/vectors.h"
#include "entry/convert.h"
#include "entry/frame.h"
#include "entry/run_settings.h"
#include "entry/results.h"
#include "field/fits.h"
#include "field/row_flags.h"
#include "field/pairs.h"
#include "field/scores.h"
#include "entry/missing_values.h"

namespace {

constexpr const char* kMemoryAdvice =
    "Free memory, or ask for less at a time: fewer predictor rows, `cl` to split the call over "
    "processes, or a scan that reads the response rows block by block (`resp = blockSource(...)`"
    ", or fieldScan() and scanBlock()), with smaller blocks under a smaller "
    "`options(Zelk.blockMemory = bytes)`.";

// A whole number with thousands separated, "8,053,063,680".
std::string whole(double n) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", n);
    std::string digits = text, out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

// "7.5 GiB (8,053,063,680 bytes)"; under 1 KiB the bytes alone.
// A count of values: whole up to 2^53, beyond which a double no longer holds every whole
// number and the digits would claim more than is known, "about 4.61e+18".
std::string count_of(double n) {
    if (n < 9007199254740992.0) return whole(n);
    char text[32];
    std::snprintf(text, sizeof text, "about %.3g", n);
    return text;
}

std::string size_of(double bytes) {
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return whole(bytes) + (bytes == 1 ? " byte" : " bytes");
    double v = bytes / 1024;
    int u = 0;
    while (v >= 1024 && u < 5) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
    return std::string(text) + " (" + whole(bytes) + " bytes)";
}

// The check of one call, for its result `what` ("the 3 x 5 correlations"), which opens every
// message. It remembers the last need it passed, for the message of a std::bad_alloc that
// escapes the kernel all the same.
class FieldMemory final : public zelk::MemoryGate {
public:
    FieldMemory(std::string what, const zelk::TestHooks& hooks)
        : what_(std::move(what)), hooks_(hooks) {}

    void check(const zelk::MemoryNeed& need) const override {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (need.values > static_cast<double>(R_XLEN_T_MAX)) {
            throw zelk::memory_refusal(
                what_ + " are " + count_of(need.values) +
                    " values, more than one R vector can hold (" +
                    whole(static_cast<double>(R_XLEN_T_MAX)) + "). " + kMemoryAdvice,
                need.bytes, nan);
        }
        const zelk::MemoryAnswer answer =
            hooks_.memory_available >= 0
                ? zelk::MemoryAnswer{hooks_.memory_available, "ZELK_TEST_MEMORY_AVAILABLE"}
                : zelk::system_memory();
        if (need.bytes > answer.bytes) {
            throw zelk::memory_refusal(what_ + " need " + size_of(need.bytes) +
                                           ", but this process can have " +
                                           size_of(answer.bytes) + " more (" + answer.where +
                                           "). " + kMemoryAdvice,
                                       need.bytes, answer.bytes);
        }
        passed_ = need.bytes;
    }

    // The failure for a std::bad_alloc that escaped the kernel.
    zelk::memory_refusal escaped() const {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::string need = std::isnan(passed_)
                                     ? " could not be made:"
                                     : " need about " + size_of(passed_) + ", and";
        return zelk::memory_refusal(what_ + need +
                                        " the system did not give the memory "
                                        "(std::bad_alloc). " + kMemoryAdvice,
                                    passed_, nan);
    }

private:
    std::string what_;
    const zelk::TestHooks& hooks_;
    mutable double passed_ = std::numeric_limits<double>::quiet_NaN();
};

// Runs `kernel(settings)` with the check of `what`; a std::bad_alloc it lets out becomes the
// refusal.
template <typename Kernel>
auto checked(const std::string& what, zelk::RunSettings settings, Kernel kernel) {
    FieldMemory gate(what, settings.hooks);
    settings.memory = &gate;
    try {
        return kernel(settings);
    } catch (const std::bad_alloc&) {
        throw gate.escaped();
    }
}

std::string rows_by(R_xlen_t np, R_xlen_t nr) {
    return whole(static_cast<double>(np)) + " x " + whole(static_cast<double>(nr));
}

// The element of a string vector of length 1, read guarded: an ALTREP vector (a deferred
// conversion) makes it on demand, and R's error from that must not jump across the frame.
SEXP one_string(SEXP x) {
    return zelk::guarded([x] { return STRING_ELT(x, 0); });
}

// The score as R matched it (R/field-values.R, score_code()): 1 "r2", 2 "r2var", 3 "agreement",
// 4 "count".
zelk::FieldScore score_coded(SEXP score) {
    static const zelk::FieldScore scores[] = {zelk::FieldScore::R2, zelk::FieldScore::R2Var,
                                              zelk::FieldScore::Agreement,
                                              zelk::FieldScore::Count};
    const int code = zelk::as_int(score);
    if (code == NA_INTEGER) throw std::invalid_argument("no score of code NA");
    if (code < 1 || code > 4) {
        throw std::invalid_argument("no score of code " + std::to_string(code));
    }
    return scores[code - 1];
}

// An empty numeric vector, allocated guarded (Rcpp's own constructor allocates unguarded).
Rcpp::NumericVector no_values() {
    return Rcpp::NumericVector(zelk::guarded([] { return Rf_allocVector(REALSXP, 0); }));
}

// The thresholds of the count, one per degree of freedom from 1 (NULL for none).
Rcpp::NumericVector thresholds_of(SEXP thresholds) {
    if (thresholds == R_NilValue) return no_values();
    return zelk::as_numeric_vector(thresholds);
}

zelk::Arithmetic arithmetic_of(bool centred) {
    return centred ? zelk::Arithmetic::Centred : zelk::Arithmetic::Raw;
}

zelk::FieldRule rule_of(zelk::FieldScore score, bool shared, const Rcpp::NumericVector& limits,
                        bool centred, bool skip_undefined = false) {
    return zelk::FieldRule{score, shared, REAL(limits), limits.size(), arithmetic_of(centred),
                           skip_undefined};
}

// The scores with their counts of terms as attribute "terms" (na.rm = TRUE), or alone.
Rcpp::NumericVector with_terms(const Rcpp::NumericVector& scores,
                               const zelk::VectorResult* added) {
    if (added == nullptr) return scores;
    const SEXP s = scores, counts = added->value;
    zelk::guarded([s, counts] {
        Rf_setAttrib(s, Rf_install("terms"), counts);
        return R_NilValue;
    });
    return scores;
}

// The response rows' codes a door wrote (FieldRule::row_codes) as attribute "rowCodes" of
// `value`, an integer vector; none when the door's body does not write them (some byte is still
// the 255 it started as), so the caller counts the rows itself.
struct RowCodes {
    std::vector<unsigned char> bytes;
    explicit RowCodes(bool asked, R_xlen_t rows)
        : bytes(asked ? static_cast<std::size_t>(rows) : 0, 255) {}
    unsigned char* place() { return bytes.empty() ? nullptr : bytes.data(); }
};

SEXP with_codes(SEXP value, const RowCodes& codes) {
    if (codes.bytes.empty()) return value;
    for (const unsigned char c : codes.bytes) {
        if (c == 255) return value;
    }
    Rcpp::IntegerVector out = zelk::new_integer(static_cast<R_xlen_t>(codes.bytes.size()));
    int* at = INTEGER(out);
    for (std::size_t j = 0; j < codes.bytes.size(); ++j) at[j] = codes.bytes[j];
    const SEXP v = value, c = out;
    zelk::guarded([v, c] {
        Rf_setAttrib(v, Rf_install("rowCodes"), c);
        return R_NilValue;
    });
    return value;
}

// The fields of a call as the doors take them (field/door.h).
struct Views {
    zelk::MatrixView pred, resp;
};
Views views_of(const Rcpp::NumericMatrix& pred, const Rcpp::NumericMatrix& resp) {
    return Views{zelk::view_of(pred), zelk::view_of(resp)};
}

}  // namespace

// With na_rm, the value carries attribute "terms": per predictor row, the number of terms this
// call added (a double vector; a caller chaining blocks adds them up). With row_codes, it may
// carry attribute "rowCodes" (with_codes).
extern "C" SEXP Zelk_fieldScoresC(SEXP pred, SEXP resp, SEXP score, SEXP shared, SEXP init,
                                  SEXP thresholds, SEXP r_settings, SEXP centred, SEXP na_rm,
                                  SEXP row_codes) {
    return zelk::call_entry([=] {
        const bool codes_asked = zelk::as_flag(row_codes);
        const bool leave_out = zelk::as_flag(na_rm);
        const bool centre = zelk::as_flag(centred);
        const Rcpp::NumericVector limits = thresholds_of(thresholds);
        const bool start_given = init != R_NilValue;
        const Rcpp::NumericVector start =
            start_given ? zelk::as_numeric_vector(init) : no_values();
        const bool pairwise = zelk::as_flag(shared);
        const zelk::FieldScore kind = score_coded(score);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        if (start_given && start.size() != p.nrow()) {
            throw std::invalid_argument("init must hold one sum per predictor row");
        }
        const std::string what = "the scores of " + whole(p.nrow()) + " predictor rows against " +
                                 whole(r.nrow()) + " response rows";
        return checked(what, zelk::settings_of(r_settings), [&](const zelk::RunSettings& settings) {
            const Views v = views_of(p, r);
            zelk::VectorResult out, added;
            RowCodes codes(codes_asked, r.nrow());
            zelk::FieldRule rule = rule_of(kind, pairwise, limits, centre, leave_out);
            rule.row_codes = codes.place();
            zelk::field_scores(v.pred, v.resp, rule, start_given ? REAL(start) : nullptr, out,
                               settings, leave_out ? &added : nullptr);
            return with_codes(with_terms(out.value, leave_out ? &added : nullptr), codes);
        });
    });
}

extern "C" SEXP Zelk_fieldTermsC(SEXP pred, SEXP resp, SEXP score, SEXP shared,
                                 SEXP thresholds, SEXP r_settings, SEXP centred) {
    return zelk::call_entry([=] {
        const bool centre = zelk::as_flag(centred);
        const Rcpp::NumericVector limits = thresholds_of(thresholds);
        const bool pairwise = zelk::as_flag(shared);
        const zelk::FieldScore kind = score_coded(score);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return checked("the " + rows_by(p.nrow(), r.nrow()) + " terms",
                       zelk::settings_of(r_settings), [&](const zelk::RunSettings& settings) {
                           const Views v = views_of(p, r);
                           zelk::MatrixResult out(p.nrow(), r.nrow());
                           zelk::field_pairs(v.pred, v.resp,
                                             rule_of(kind, pairwise, limits, centre), out,
                                             settings);
                           return out.value;
                       });
    });
}

// With row_codes, the value may carry attribute "rowCodes" (with_codes).
extern "C" SEXP Zelk_fieldCorC(SEXP pred, SEXP resp, SEXP shared, SEXP r_settings,
                               SEXP centred, SEXP row_codes) {
    return zelk::call_entry([=] {
        const bool codes_asked = zelk::as_flag(row_codes);
        const bool centre = zelk::as_flag(centred);
        const bool pairwise = zelk::as_flag(shared);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        return checked("the " + rows_by(p.nrow(), r.nrow()) + " correlations",
                       zelk::settings_of(r_settings), [&](const zelk::RunSettings& settings) {
                           const Views v = views_of(p, r);
                           zelk::MatrixResult out(p.nrow(), r.nrow());
                           RowCodes codes(codes_asked, r.nrow());
                           zelk::FieldRule rule{zelk::FieldScore::Correlation, pairwise,
                                                nullptr, 0, arithmetic_of(centre)};
                           rule.row_codes = codes.place();
                           zelk::field_pairs(v.pred, v.resp, rule, out, settings);
                           return with_codes(out.value, codes);
                       });
    });
}

// With na_rm, NaN terms are left out and the value carries attribute "terms", as
// Zelk_fieldScoresC's.
extern "C" SEXP Zelk_foldC(SEXP init, SEXP terms, SEXP na_rm) {
    return zelk::call_entry([=] {
        const bool leave_out = zelk::as_flag(na_rm);
        Rcpp::NumericMatrix t = zelk::as_numeric_matrix(terms);
        const Rcpp::NumericVector start = zelk::as_numeric_vector(init);
        if (start.size() != t.nrow()) {
            throw std::invalid_argument("init must hold one sum per row of terms");
        }
        zelk::VectorResult out, added;
        zelk::fold_columns(REAL(start), zelk::view_of(t), out, leave_out ? &added : nullptr);
        return with_terms(out.value, leave_out ? &added : nullptr);
    });
}

extern "C" SEXP Zelk_fieldLmC(SEXP pred, SEXP resp, SEXP row, SEXP shared, SEXP residuals,
                              SEXP r_settings, SEXP centred) {
    return zelk::call_entry([=] {
        const bool centre = zelk::as_flag(centred);
        const bool keep = zelk::as_flag(residuals);
        const bool pairwise = zelk::as_flag(shared);
        const int predictor = zelk::as_int(row);
        Rcpp::NumericMatrix r = zelk::as_numeric_matrix(resp);
        Rcpp::NumericMatrix p = zelk::as_numeric_matrix(pred);
        const std::string what = "the regressions of " + whole(r.nrow()) + " response rows" +
                                 (keep ? " and their residuals" : "");
        return checked(what, zelk::settings_of(r_settings), [&](const zelk::RunSettings& settings) {
            const Views v = views_of(p, r);
            zelk::FitColumns out(keep);
            zelk::field_fits(v.pred, predictor, v.resp,
                             zelk::FitRule{pairwise, keep, arithmetic_of(centre)}, out, settings);
            return out.value;
        });
    });
}

// What the field analysis warns about, per row of `values` (field/row_flags.h): an integer
// vector of one code per row, 1 when the row holds a missing value, plus 2 when its present
// values are all equal. Counted without a logical matrix the size of the field, which a
// response of 10^6 rows by 480 columns would make R allocate, on the threads of `r_settings`.
extern "C" SEXP Zelk_rowFlagsC(SEXP values, SEXP r_settings) {
    return zelk::call_entry([=] {
        Rcpp::NumericMatrix v = zelk::as_numeric_matrix(values);
        const std::string what = "the checks of " + whole(static_cast<double>(v.nrow())) +
                                 " rows for missing and equal values";
        const zelk::RowFlags flags =
            checked(what, zelk::settings_of(r_settings), [&](const zelk::RunSettings& settings) {
                return zelk::row_flags(zelk::view_of(v), settings);
            });
        Rcpp::IntegerVector out = zelk::new_integer(v.nrow());
        for (R_xlen_t i = 0; i < v.nrow(); ++i) {
            out[i] = (flags.missing[i] ? 1 : 0) + (flags.constant[i] ? 2 : 0);
        }
        return out;
    });
}

extern "C" SEXP Zelk_markMissingC(SEXP values, SEXP missing) {
    return zelk::call_entry([=] {
        // NULL is refused here, unlike the thresholds above; an empty numeric vector passes.
        const Rcpp::NumericVector marks = zelk::as_numeric_vector(missing);
        const Rcpp::NumericVector data = zelk::as_numeric_vector(values);
        return zelk::mark_missing(data, marks);
    });
}

// The same check for what R code of the field analysis functions allocates itself (a result
// joined from the workers of `cl`, fieldTest's null scores): `what` as the kernels' own, `bytes`
// and `values` the need. Returns NULL, or raises the refusal.
extern "C" SEXP Zelk_checkMemoryC(SEXP what, SEXP bytes, SEXP values) {
    return zelk::call_entry([=] {
        const Rcpp::NumericVector n = zelk::as_numeric_vector(values);
        const Rcpp::NumericVector b = zelk::as_numeric_vector(bytes);
        if (TYPEOF(what) != STRSXP || XLENGTH(what) != 1 || n.size() != 1 || b.size() != 1) {
            throw std::invalid_argument("what must be one string, bytes and values one number");
        }
        const zelk::TestHooks hooks = zelk::read_test_hooks();
        FieldMemory(CHAR(one_string(what)), hooks).check(zelk::MemoryNeed{b[0], n[0]});
        return R_NilValue;
    });
}
