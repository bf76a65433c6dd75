// The two doors whose values are pairs' (field/scores.h, field/pairs.h): the body each rule
// asks for, what a call will allocate, and the one sweep under the settings.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/arith.h"
#include "common/lengths.h"
#include "common/scratch.h"
#include "field/bodies/agreement.h"
#include "field/bodies/centred_values.h"
#include "field/bodies/pair_values.h"
#include "field/bodies/pairwise_values.h"
#include "field/pairs.h"
#include "field/scores.h"
#include "field/sweep/sweep.h"

namespace zelk {

namespace {

bool any_missing(const MatrixView& m) {
    const R_xlen_t n = m.rows * m.cols;
    for (R_xlen_t k = 0; k < n; ++k) {
        if (m.data[k] != m.data[k]) return true;
    }
    return false;
}

PairValue value_of(FieldScore score) {
    switch (score) {
        case FieldScore::R2Var:
            return PairValue::Weighted;
        case FieldScore::Count:
            return PairValue::Count;
        case FieldScore::Correlation:
            return PairValue::Correlation;
        default:
            return PairValue::Squared;
    }
}

// The one threshold of the exact rule, where every pair has the column count's df.
double exact_threshold(const FieldRule& rule, R_xlen_t m) {
    const R_xlen_t df = m - 2;
    if (rule.score != FieldScore::Count || df < 1 || df > rule.threshold_count) {
        return std::numeric_limits<double>::infinity();
    }
    return rule.thresholds[df - 1];
}

// Whether the shared rule must leave observations out: only when a value is missing.
bool masks(const MatrixView& p, const MatrixView& r, bool shared_rule) {
    return shared_rule && (any_missing(p) || any_missing(r));
}

// What a call allocates beside its arguments, at most: the result of `result_values` doubles
// twice (the kernel's own and R's copy of it), and, when there are pairs, the buffers of the
// sweep's body (field/sweep/sweep.h and the bodies' prepare):
//   per row (predictor and response): its statistics, sums, brackets and variance (PairValues,
//     field/kernels/row_stats.h), 16 doubles at most, and its bit rows, three of ceil(m / 64)
//     words at most (presence, direction codes and judged steps: field/kernels/presence.h,
//     field/kernels/direction_bits.h, SharedAgreement);
//   per thread: a run of terms (block x sub doubles, at most 2^16), and under the masked rule
//     the block's predictor rows prepared for the masked tiles, 3 x m doubles of each of at
//     most 240 rows, and its runs of eight sums (8 x 2^16 doubles at most);
//   the slots that cells hand to R's thread: all the terms at most, and never more than the
//     32 MiB window of a phase (common/workers.cpp);
//   under the centred arithmetic over all columns, the predictor rows' deviations (a copy of
//     pred) and per thread a run of response rows' (at most 2^16 doubles, or 64 rows, and 4
//     doubles a row beside); its
//     masked passes need less than the raw ones'.
MemoryNeed field_need(double result_values, const MatrixView* p, const MatrixView* r,
                      bool masked, bool centred, int threads) {
    MemoryNeed need{16.0 * result_values, result_values};
    if (p == nullptr) return need;
    const double np = static_cast<double>(p->rows), nr = static_cast<double>(r->rows);
    const double m = static_cast<double>(p->cols);
    const double words = std::ceil(m / 64.0);
    const double pairs = np * nr;
    constexpr double kRunDoubles = 65536, kWindowBytes = 32.0 * 1024 * 1024;
    double per_thread = 8.0 * std::min(pairs, kRunDoubles);
    if (masked) per_thread += 8.0 * (3.0 * m * std::min(np, 240.0) + 8.0 * kRunDoubles);
    need.bytes += (np + nr) * (8.0 * 16 + 8.0 * 3 * words) +
                  static_cast<double>(std::max(threads, 1)) * per_thread +
                  std::min(8.0 * pairs, kWindowBytes);
    if (centred && !masked) {
        need.bytes += 8.0 * np * m + static_cast<double>(std::max(threads, 1)) *
                                         (8.0 * std::max(65536.0, 64.0 * m) + 32.0 * 65536);
    }
    return need;
}

// Whether the rule's pairs take the centred arithmetic (agreement has its own rule).
bool centred_values(const FieldRule& rule) {
    return rule.arithmetic == Arithmetic::Centred && rule.score != FieldScore::Agreement;
}

void check_need(const RunSettings& settings, const MemoryNeed& need) {
    if (settings.memory != nullptr) settings.memory->check(need);
}

// Runs `with(body)` with the body the rule asks for (`shared`: the shared rule on a field with
// a missing value, masks()). A field with nothing missing is the exact rule's under either,
// except for agreement on rows of fewer than two observations: there the exact share is 0 / 0,
// NaN, and the shared rule's term is 0, since no step is shared. The field analysis's
// agreement (the centred arithmetic's rule) is one body under either use, whatever is missing.
template <typename With>
void with_body(const MatrixView& p, const MatrixView& r, const FieldRule& rule, bool shared,
               With with) {
    if (rule.score == FieldScore::Agreement && rule.arithmetic == Arithmetic::Centred) {
        DirectionAgreement body(p, r, rule.shared);
        with(body);
        return;
    }
    if (rule.score == FieldScore::Agreement) {
        if (shared || (rule.shared && p.cols < 2)) {
            SharedAgreement body(p, r);
            with(body);
        } else {
            Agreement body(p, r);
            with(body);
        }
        return;
    }
    if (rule.arithmetic == Arithmetic::Centred) {
        const CentredCount count{rule.thresholds, rule.threshold_count};
        if (shared) {
            CentredPairwise body(p, r, value_of(rule.score), count, rule.row_codes);
            with(body);
        } else {
            CentredValues body(p, r, value_of(rule.score), count, rule.row_codes);
            with(body);
        }
        return;
    }
    if (shared) {
        PairwiseValues body(p, r, value_of(rule.score), rule.thresholds, rule.threshold_count);
        with(body);
    } else {
        PairValues body(p, r, value_of(rule.score), exact_threshold(rule, p.cols));
        with(body);
    }
}

template <typename Body>
void sweep_into(const RunSettings& settings, const MatrixView& p, const MatrixView& r, Body& body,
                std::vector<double>& field) {
    FieldCall call(settings, static_cast<double>(p.rows) * static_cast<double>(r.rows) *
                                 body.pair_cost());
    sweep_field(call, p, r, body, field.data());
}

// Folds every pair's term into the scores, which hold their initial values, through a copy of
// them, as the sweep's own (field/sweep/sweep.h) did; with `added` (zeros), only the defined
// terms, counted there.
template <typename Body>
void fold_into(const RunSettings& settings, const MatrixView& p, const MatrixView& r, Body& body,
               double* scores, double* added) {
    FieldCall call(settings, static_cast<double>(p.rows) * static_cast<double>(r.rows) *
                                 body.pair_cost());
    std::vector<double> sums(scores, scores + p.rows);
    std::vector<double> counts(added != nullptr ? p.rows : 0, 0.0);
    sweep_scores(call, p, r, body, sums.data(), added != nullptr ? counts.data() : nullptr);
    std::copy(sums.begin(), sums.end(), scores);
    std::copy(counts.begin(), counts.end(), added);
}

// The counts buffer of a call that leaves undefined terms out, opened after the scores' (null
// when the rule adds every term).
double* open_added(const FieldRule& rule, Buffer* added, R_xlen_t rows) {
    if (!rule.skip_undefined) return nullptr;
    double* counts = added->open(rows);
    std::fill_n(counts, rows, 0.0);
    return counts;
}

}  // namespace

bool has_pairs(const MatrixView& pred, const MatrixView& resp) {
    if (pred.rows == 0 || resp.rows == 0) return false;
    check_equal_length(pred.cols, resp.cols);
    return true;
}

void field_scores(const MatrixView& pred, const MatrixView& resp, const FieldRule& rule,
                  const double* init, Buffer& out, const RunSettings& settings, Buffer* added) {
    if (rule.skip_undefined && added == nullptr) {
        throw std::logic_error("a score that leaves undefined terms out needs a count buffer");
    }
    const bool pairs = has_pairs(pred, resp);
    const bool masked = pairs && masks(pred, resp, rule.shared);
    // The counts are a second result of the scores' length.
    const double results = static_cast<double>(pred.rows) * (rule.skip_undefined ? 2.0 : 1.0);
    check_need(settings, field_need(results, pairs ? &pred : nullptr, pairs ? &resp : nullptr,
                                    masked, centred_values(rule), settings.threads));
    double* scores = out.open(pred.rows);
    if (init != nullptr) std::copy_n(init, pred.rows, scores);
    double* counts = open_added(rule, added, pred.rows);
    if (!pairs) return;
    with_body(pred, resp, rule, masked,
              [&](auto& body) { fold_into(settings, pred, resp, body, scores, counts); });
}

void field_pairs(const MatrixView& pred, const MatrixView& resp, const FieldRule& rule,
                 Buffer& out, const RunSettings& settings) {
    const bool pairs = has_pairs(pred, resp);
    const bool masked = pairs && masks(pred, resp, rule.shared);
    const double values = static_cast<double>(pred.rows) * static_cast<double>(resp.rows);
    check_need(settings, field_need(values, pairs ? &pred : nullptr, pairs ? &resp : nullptr,
                                    masked, centred_values(rule), settings.threads));
    std::vector<double> field(static_cast<std::size_t>(pred.rows) *
                              static_cast<std::size_t>(resp.rows));
    if (pairs) {
        with_body(pred, resp, rule, masked,
                  [&](auto& body) { sweep_into(settings, pred, resp, body, field); });
    }
    std::copy(field.begin(), field.end(), out.open(pred.rows * resp.rows));
}

void fold_columns(const double* init, const MatrixView& terms, Buffer& out, Buffer* added) {
    const R_xlen_t np = terms.rows, nr = terms.cols;
    std::vector<double> sums(init, init + np);
    std::vector<double> counts(added != nullptr ? np : 0, 0.0);
    // Column j holds response row j's terms: each score adds them in that order, the running
    // sum the left operand where two NaNs meet (terms handed in may hold any); with `added`, a
    // NaN term is left out, as the sweep's fold_rows_defined does.
    for (R_xlen_t b = 0; b < nr; ++b) {
        const double* column = terms.data + b * terms.rows;
        if (added != nullptr) {
            for (R_xlen_t a = 0; a < np; ++a) {
                if (column[a] == column[a]) {
                    sums[a] = sums[a] + column[a];
                    counts[a] = counts[a] + 1.0;
                }
            }
        } else {
            for (R_xlen_t a = 0; a < np; ++a) sums[a] = LeftNaN::add(sums[a], column[a]);
        }
    }
    std::copy(sums.begin(), sums.end(), out.open(np));
    if (added != nullptr) std::copy(counts.begin(), counts.end(), added->open(np));
}

}  // namespace zelk
