#include "field/ioda_sum.h"

#include <vector>

#include "common/na.h"
#include "field/direction_bits.h"
#include "field/score_field.h"
#include "field/sweep.h"

namespace zelk {

namespace {

// An agreement term by the number d of steps whose codes differ: shares[-d], the one division
// the step-by-step sum ends with; d = -1 stands for a pair with an NA code.
struct ShareTerms {
    const R_xlen_t* differ;
    R_xlen_t ld;
    const double* shares;
    double operator()(R_xlen_t a, R_xlen_t b) const { return shares[-differ[a * ld + b]]; }
};

// The body of the agreement sweep (field/sweep.h), on packed direction codes.
class Agreement {
public:
    // Predictor rows per cell: their packed codes stay in cache while a chunk of response rows
    // passes. Four are counted against a run of response rows at a time, so that their four
    // sums can be added side by side.
    static constexpr PairShape kShape{64, 1, 1, true, 4};
    static constexpr bool kWritesTerms = false;

    Agreement(const MatrixView& p, const MatrixView& r)
        : p_(p), r_(r), steps_(p.cols > 0 ? p.cols - 1 : 0), words_((steps_ + 63) / 64) {}

    double pair_cost() const { return static_cast<double>(std::max<R_xlen_t>(words_, 1)); }
    R_xlen_t row_doubles() const { return words_; }

    void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
        crew.progress()->expect(cells_of(p_) + cells_of(r_));
        px_ = pack_directions(p_, crew);
        ry_ = pack_directions(r_, crew);
        // The term of a count a is a / steps. A pair with an NA code anywhere has the term the
        // step-by-step sum gives it, whatever else it adds: 0 + NA, R's NA made quiet.
        share_.resize(static_cast<std::size_t>(steps_ + 2));
        const double divisor = static_cast<double>(steps_);
        for (R_xlen_t a = 0; a <= steps_; ++a) share_[a] = static_cast<double>(a) / divisor;
        share_[steps_ + 1] = na_quiet();
        na_before_.assign(static_cast<std::size_t>(r_.rows + 1), 0);
        for (R_xlen_t j = 0; j < r_.rows; ++j) na_before_[j + 1] = na_before_[j] + ry_.has_na[j];
        stride_ = grid.sub;
        differ_.resize(static_cast<std::size_t>(run.threads * kShape.rows_together * stride_));
    }

    ShareTerms terms(const TermsPlace& place) {
        R_xlen_t* differ = differ_.data() + place.worker * kShape.rows_together * stride_;
        const bool na_columns = na_before_[place.j0 + place.nj] != na_before_[place.j0];
        for (R_xlen_t a = 0; a < place.ni; ++a) {
            const R_xlen_t i = place.i0 + a;
            R_xlen_t* d = differ + a * stride_;
            if (px_.has_na[i]) {
                std::fill_n(d, place.nj, R_xlen_t{-1});
                continue;
            }
            count_differences(px_.rises.data() + i * words_, ry_.rises.data() + place.j0 * words_,
                              place.nj, words_, d);
            if (!na_columns) continue;
            for (R_xlen_t b = 0; b < place.nj; ++b) {
                if (ry_.has_na[place.j0 + b]) d[b] = -1;
            }
        }
        return ShareTerms{differ, stride_, share_.data() + steps_};
    }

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

}  // namespace

Rcpp::NumericVector ioda_sum(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp,
                             const RunSettings& settings) {
    // Rows of different lengths would be read past the shorter one's end: refused here.
    ScoreField field = open_scores(pred, resp);
    if (!field.has_pairs) return field.scores;
    Agreement body(field.pred, field.resp);
    return fold_field(field, settings, body);
}

}  // namespace zelk

Rcpp::NumericVector iodaSumC(Rcpp::NumericMatrix pred, Rcpp::NumericMatrix resp) {
    return zelk::ioda_sum(pred, resp, zelk::RunSettings{});
}
