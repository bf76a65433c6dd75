// The bodies of the agreement sweeps (field/sweep/sweep.h), on packed direction codes
// (field/kernels/direction_bits.h).
//
// Agreement: the directional agreement of iodaC, term a / steps by the number a of steps whose
// codes agree, the one division the step-by-step sum ends with; a pair with an NA code anywhere
// has the term the step-by-step sum gives it, R's NA made quiet (0 + NA), at a clean pair's
// cost. One column (no steps) gives 0 / 0 = NaN.
//
// SharedAgreement: the agreement over the steps both series can be judged at, a step k counting
// only when observations k and k + 1 are present in both (is.na(): NA and NaN are missing); the
// number of those steps with equal codes over their number, and 0 for a pair that shares no
// such step. Codes are +1 for a difference > 0 and -1 otherwise, a NaN difference (Inf - Inf)
// included.
//
// DirectionAgreement: the field analysis's agreement (tools/centred-order.md, section 5; its
// oracle centred_agreement() in tests/testthat/helper-oracle-centred.R). A step is observation k
// to k + 1 of the columns as given; it counts when both series move at it, each difference > 0
// (a rise) or < 0 (a fall): a level step and a NaN difference (Inf - Inf) are no direction, and
// a step with a missing end (NA or NaN, as is.na() says) counts in neither, so a step never
// joins over a gap. The term is the counted steps where the two move the same way over the
// counted steps, one division of two whole numbers; NA (R's) when no step counts or when the
// pair uses fewer than 3 observations, and, unshared (use = "everything"), when either row has
// a missing value anywhere. Shared, a pair uses the observations both rows have. Under
// "complete.obs" the dropped columns are gaps too: the caller gives the whole field with them
// missing in every row (NA), shared, and so the pair uses the kept columns, in their places.
// Only a pair with one counted step can use fewer than 3 observations (two distinct counted
// steps span at least 3), so only those pairs look at which observations the rows share.
#ifndef ZELK_FIELD_AGREEMENT_H
#define ZELK_FIELD_AGREEMENT_H

#include <vector>

#include "common/rows.h"
#include "common/scratch.h"
#include "common/workers.h"
#include "field/kernels/direction_bits.h"
#include "field/kernels/presence.h"
#include "field/sweep/sweep.h"
#include "field/sweep/work_grid.h"

namespace zelk {

// An agreement term by the number d of steps whose codes differ: shares[-d]; d = -1 stands for a
// pair with an NA code.
struct ShareTerms {
    const R_xlen_t* differ;
    R_xlen_t ld;
    const double* shares;
    double operator()(R_xlen_t a, R_xlen_t b) const { return shares[-differ[a * ld + b]]; }
};

class Agreement {
public:
    // Predictor rows per cell: their packed codes stay in cache while a chunk of response rows
    // passes. Four are counted against a run of response rows at a time, so that their four
    // sums can be added side by side.
    static constexpr PairShape kShape{64, 1, 1, true, 4};
    static constexpr bool kWritesTerms = false;

    Agreement(const MatrixView& p, const MatrixView& r);
    double pair_cost() const { return static_cast<double>(std::max<R_xlen_t>(words_, 1)); }
    R_xlen_t row_doubles() const { return words_; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    ShareTerms terms(const TermsPlace& place);

private:
    MatrixView p_, r_;
    R_xlen_t steps_, words_;
    PackedDirections px_, ry_;
    std::vector<double> share_;
    // NA rows among the response rows before row j: a run without any needs no look at them.
    std::vector<R_xlen_t> na_before_;
    R_xlen_t stride_ = 0;
    std::vector<R_xlen_t> differ_;  // per worker: rows_together runs of counts
};

class SharedAgreement {
public:
    static constexpr PairShape kShape{64, 1, 1, true, 0};
    static constexpr bool kWritesTerms = true;

    SharedAgreement(const MatrixView& p, const MatrixView& r);
    double pair_cost() const { return 3.0 * static_cast<double>(std::max<R_xlen_t>(words_, 1)); }
    R_xlen_t row_doubles() const { return 2 * words_; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    WrittenTerms terms(const TermsPlace& place);

private:
    MatrixView p_, r_;
    R_xlen_t words_;
    PackedDirections px_, ry_;
    Scratch<std::uint64_t> vx_, vy_;  // the steps each row can be judged at, as rx_/ry_ rises
};

class DirectionAgreement {
public:
    static constexpr PairShape kShape{64, 1, 1, true, 0};
    static constexpr bool kWritesTerms = true;

    DirectionAgreement(const MatrixView& p, const MatrixView& r, bool shared);
    double pair_cost() const { return 3.0 * static_cast<double>(std::max<R_xlen_t>(words_, 1)); }
    R_xlen_t row_doubles() const { return 2 * words_; }
    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
    WrittenTerms terms(const TermsPlace& place);

private:
    // The observations predictor row i and response row j share, under the shared rule.
    R_xlen_t shared_count(R_xlen_t i, R_xlen_t j) const;

    MatrixView p_, r_;
    bool shared_;
    R_xlen_t words_;
    MovingDirections px_, ry_;
    // Each row's present values and their number, and the response rows with a gap before row
    // j (a run without any needs no look at them).
    Presence present_x_, present_y_;
    std::vector<R_xlen_t> count_x_, count_y_;
    std::vector<R_xlen_t> gaps_before_;
    R_xlen_t stride_ = 0;
    std::vector<double> steps_;  // per worker: one run of counted steps
};

}  // namespace zelk

#endif
