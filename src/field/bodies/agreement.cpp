/*
 * Scores pairs of a row of p and a row of r by how often both move the same way from one column to
 * the next. prepare must run before terms: it packs the rows into 64-bit words of step bits, so
 * that terms compares words rather than values. The first class returns difference counts with a
 * lookup table; the other two write into the caller's output. They also treat missing values
 * differently: NA for the whole pair, masks of the steps present in both rows, or either policy by
 * a flag with a minimum of three observations.
 */
#include "field/bodies/agreement.h"

#include <algorithm>

#include "common/na.h"
#include "common/progress.h"
#include "field/kernels/presence.h"

namespace zelk {

namespace {

// Bit k of a row's words where observations k and k + 1 are both present, from the presence
// bits, for `words` words of steps.
void judged_steps(const Presence& present, R_xlen_t rows, R_xlen_t words,
                  Scratch<std::uint64_t>& out) {
    out = Scratch<std::uint64_t>(static_cast<std::size_t>(rows * words));
    for (R_xlen_t r = 0; r < rows; ++r) {
        const std::uint64_t* bits = present.bits.data() + r * present.words;
        for (R_xlen_t w = 0; w < words; ++w) {
            // Step 63 of a word ends at the first observation of the next word, so that bit is
            // carried in; after the last word there is none. With observations 0, 1 and 3 present,
            // 1011 & 0101 leaves 0001: only step 0 has both ends.
            const std::uint64_t next = w + 1 < present.words ? bits[w + 1] : 0;
            out[r * words + w] = bits[w] & ((bits[w] >> 1) | (next << 63));
        }
    }
}

}  // namespace

// words_ is computed from steps_, so steps_ must be declared first in the class. 65 columns give
// 64 steps in one word, 66 give 65 steps in two. Both sizes come from p alone, so r must have as
// many columns.
Agreement::Agreement(const MatrixView& p, const MatrixView& r)
    : p_(p), r_(r), steps_(p.cols > 0 ? p.cols - 1 : 0), words_((steps_ + 63) / 64) {}

void Agreement::prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
    crew.progress()->expect(cells_of(p_) + cells_of(r_));
    px_ = pack_directions(p_, crew);
    ry_ = pack_directions(r_, crew);
    // The term of a count a is a / steps. A pair with an NA code anywhere has the term the
    // step-by-step sum gives it, whatever else it adds: 0 + NA, R's NA made quiet.
    share_.resize(static_cast<std::size_t>(steps_ + 2));
    const double divisor = static_cast<double>(steps_);
    for (R_xlen_t a = 0; a <= steps_; ++a) share_[a] = static_cast<double>(a) / divisor;
    share_[steps_ + 1] = na_quiet();
    // Running count of response rows with an NA, so that one subtraction tells whether a run of
    // rows holds any. Flags 0, 1, 0 give 0, 0, 1, 1, and the run of row 2 alone gives 1 - 1 = 0.
    na_before_.assign(static_cast<std::size_t>(r_.rows + 1), 0);
    for (R_xlen_t j = 0; j < r_.rows; ++j) na_before_[j + 1] = na_before_[j] + ry_.has_na[j];
    stride_ = grid.sub;
    // One block per worker, so workers write without locking; a place may hold at most
    // rows_together predictor rows and grid.sub response rows.
    differ_.resize(static_cast<std::size_t>(run.threads * kShape.rows_together * stride_));
}

// The counts returned lie in the worker's own block, which its next call overwrites.
ShareTerms Agreement::terms(const TermsPlace& place) {
    R_xlen_t* differ = differ_.data() + place.worker * kShape.rows_together * stride_;
    const bool na_columns = na_before_[place.j0 + place.nj] != na_before_[place.j0];
    for (R_xlen_t a = 0; a < place.ni; ++a) {
        const R_xlen_t i = place.i0 + a;
        R_xlen_t* d = differ + a * stride_;
        if (px_.has_na[i]) {
            // -1 marks an NA pair; no real count of differences is negative.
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
    // The table pointer stands at entry steps_, and a count d belongs to the entry d places below
    // it. With 4 steps, d = 1 gives share_[3] = 0.75 and the mark -1 gives share_[5], the NA.
    return ShareTerms{differ, stride_, share_.data() + steps_};
}

SharedAgreement::SharedAgreement(const MatrixView& p, const MatrixView& r)
    : p_(p), r_(r), words_(((p.cols > 0 ? p.cols - 1 : 0) + 63) / 64) {}

void SharedAgreement::prepare(Crew& crew, const PairGrid&, const TaskRun&) {
    // Doubled because each matrix is read twice, once for directions and once for presence.
    crew.progress()->expect(2.0 * (cells_of(p_) + cells_of(r_)));
    px_ = pack_directions(p_, crew);
    ry_ = pack_directions(r_, crew);
    judged_steps(presence_of(p_, crew), p_.rows, words_, vx_);
    judged_steps(presence_of(r_, crew), r_.rows, words_, vy_);
}

WrittenTerms SharedAgreement::terms(const TermsPlace& place) {
    for (R_xlen_t a = 0; a < place.ni; ++a) {
        const R_xlen_t i = place.i0 + a;
        count_shared_agreements(px_.rises.data() + i * words_, vx_.data() + i * words_,
                                ry_.rises.data() + place.j0 * words_,
                                vy_.data() + place.j0 * words_, place.nj, words_,
                                place.out + a * place.ld);
    }
    return WrittenTerms{place.out, place.ld};
}

}  // namespace zelk

namespace zelk {

DirectionAgreement::DirectionAgreement(const MatrixView& p, const MatrixView& r, bool shared)
    : p_(p), r_(r), shared_(shared), words_(((p.cols > 0 ? p.cols - 1 : 0) + 63) / 64) {}

void DirectionAgreement::prepare(Crew& crew, const PairGrid& grid, const TaskRun& run) {
    crew.progress()->expect(cells_of(p_) + cells_of(r_));
    px_ = pack_moves(p_, crew);
    ry_ = pack_moves(r_, crew);
    // A missing value makes a NaN difference (every value ends a step where m >= 2), so without
    // one every row is whole and nothing more is read.
    const bool whole = p_.cols < 2 || (!px_.nan_step && !ry_.nan_step);
    if (!whole) {
        crew.progress()->expect(cells_of(p_) + cells_of(r_));
        present_x_ = presence_of(p_, crew);
        present_y_ = presence_of(r_, crew);
    }
    auto counts = [&](const Presence& present, R_xlen_t rows, std::vector<R_xlen_t>& out) {
        out.assign(static_cast<std::size_t>(rows), whole ? p_.cols : 0);
        if (whole) return;
        for (R_xlen_t i = 0; i < rows; ++i) {
            const std::uint64_t* bits = present.bits.data() + i * present.words;
            for (R_xlen_t w = 0; w < present.words; ++w) out[i] += __builtin_popcountll(bits[w]);
        }
    };
    counts(present_x_, p_.rows, count_x_);
    counts(present_y_, r_.rows, count_y_);
    gaps_before_.assign(static_cast<std::size_t>(r_.rows + 1), 0);
    for (R_xlen_t j = 0; j < r_.rows; ++j) {
        // Running count of response rows with a gap, for the same subtraction over a run.
        gaps_before_[j + 1] = gaps_before_[j] + (count_y_[j] < r_.cols ? 1 : 0);
    }
    stride_ = grid.sub;
    // One row of step counts per worker is enough, since each predictor row is finished before the
    // next begins.
    steps_.resize(static_cast<std::size_t>(run.threads * stride_));
}

R_xlen_t DirectionAgreement::shared_count(R_xlen_t i, R_xlen_t j) const {
    const R_xlen_t m = p_.cols;
    // When one row is complete, the shared observations are just those of the other. This also
    // keeps the presence bits unread when prepare found no gaps and left them unfilled.
    if (count_x_[i] == m) return count_y_[j];
    if (count_y_[j] == m) return count_x_[i];
    double n = 0;
    count_shared(present_x_.bits.data() + i * present_x_.words,
                 present_y_.bits.data() + j * present_y_.words, 1, present_x_.words, &n);
    return static_cast<R_xlen_t>(n);
}

WrittenTerms DirectionAgreement::terms(const TermsPlace& place) {
    double* steps = steps_.data() + place.worker * stride_;
    const R_xlen_t m = p_.cols;
    const bool gapped_run = gaps_before_[place.j0 + place.nj] != gaps_before_[place.j0];
    for (R_xlen_t a = 0; a < place.ni; ++a) {
        const R_xlen_t i = place.i0 + a;
        double* out = place.out + a * place.ld;
        // Fewer than 3 observations in every pair; unshared, a predictor row with a gap.
        if (m < 3 || (!shared_ && count_x_[i] < m)) {
            std::fill_n(out, place.nj, na_real());
            continue;
        }
        count_direction_steps(px_.moves.data() + i * words_, px_.rises.data() + i * words_,
                              px_.moved[i], ry_.moves.data() + place.j0 * words_,
                              ry_.rises.data() + place.j0 * words_, ry_.moved.data() + place.j0,
                              m - 1, place.nj, words_, out, steps);
        direction_shares(out, steps, place.nj);
        if (!shared_) {
            // Unshared, a response row with a gap; every other pair uses all m >= 3.
            if (!gapped_run) continue;
            for (R_xlen_t b = 0; b < place.nj; ++b) {
                if (count_y_[place.j0 + b] < m) out[b] = na_real();
            }
            continue;
        }
        for (R_xlen_t b = 0; b < place.nj; ++b) {
            // Two counted steps span at least three observations (k, k + 1, k + 2), so only a
            // single step needs the costlier count. Against a complete row of 4, a row with
            // observations 0, 1 and 3 keeps its share, while one with only 0 and 1 becomes NA.
            if (steps[b] == 1.0 && shared_count(i, place.j0 + b) < 3) out[b] = na_real();
        }
    }
    return WrittenTerms{place.out, place.ld};
}

}  // namespace zelk
