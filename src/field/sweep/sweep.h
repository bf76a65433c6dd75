// The one driver of the field kernels' pair sweeps: scores of every predictor row folded over
// the response rows, and fields of one value per pair.
//
// A kernel supplies its body and the constant description of its shape (PairShape,
// field/work_grid.h); the driver does everything else: the progress line and the crew, the grid
// cut for the threads the pair phase will have, the slots, the folding in response-row order,
// and the copy-out. No kernel reads the run settings.
//
// A body is a class with
//   static constexpr PairShape kShape;
//   static constexpr bool kWritesTerms;   // terms() writes its terms at the place it is given
//   double pair_cost() const;             // operations per pair
//   Index row_doubles() const;            // doubles of a response row that a cell reads
//   void prepare(Crew& crew, const PairGrid& grid, const TaskRun& run);
//                                         // its row passes and per-worker scratch, on R's
//                                         // thread, before the pair phase starts
//   Terms terms(const TermsPlace& place); // the terms of one run: a view with
//                                         // double operator()(a, b) for predictor row
//                                         // place.i0 + a and response row place.j0 + b
// terms() may run on any thread: it reads the matrices and its own memory, writes only its own
// scratch and the place, and calls nothing of R.
//
// Every score starts at its initial value (0, or a running sum handed in) and takes its terms
// one after the other, s = s + term, from response row 0 upwards: a cell folds them itself when
// no other cell of its block can run at the same time, else it leaves them in a place of the
// crew's and the workers fold whole cells in task order (run_tasks_folding), which is
// response-row order within a block.
#ifndef ZELK_FIELD_SWEEP_H
#define ZELK_FIELD_SWEEP_H

#include <algorithm>
#include <type_traits>
#include <vector>

#include "common/arith.h"
#include "common/index.h"
#include "common/progress.h"
#include "common/rows.h"
#include "common/scratch.h"
#include "common/workers.h"
#include "field/sweep/work_grid.h"

namespace zelk {

// One run of a body: predictor rows i0 .. i0 + ni - 1 (all of a cell's, or a slice of
// PairShape::rows_together of them) against response rows j0 .. j0 + nj - 1. A body that writes
// its terms writes predictor row i0 + a's term of response row j0 + b at out[a * ld + b].
struct TermsPlace {
    Index i0, ni;
    Index j0, nj;
    int worker;
    double* out;
    Index ld;
};

// Terms a body wrote at its place.
struct WrittenTerms {
    const double* at;
    Index ld;
    double operator()(Index a, Index b) const { return at[a * ld + b]; }
};

// Folds `count` terms of each of `rows` predictor rows into their scores, scores[a] =
// scores[a] + term(a, b), one term after the other from b = 0: the order of every score's sum.
// Four rows go at a time, so that four sums are under way at once instead of each addition
// waiting for the one before it. `Add` is the addition (common/arith.h): Plain, or LeftNaN for
// a body whose terms may be NA and NaN and whose scores say which came first.
template <typename Add = Plain, typename Terms>
inline void fold_rows(double* scores, Index rows, Index count, const Terms& term) {
    Index a = 0;
    for (; a + 4 <= rows; a += 4) {
        double s0 = scores[a], s1 = scores[a + 1], s2 = scores[a + 2], s3 = scores[a + 3];
        for (Index b = 0; b < count; ++b) {
            s0 = Add::add(s0, term(a, b));
            s1 = Add::add(s1, term(a + 1, b));
            s2 = Add::add(s2, term(a + 2, b));
            s3 = Add::add(s3, term(a + 3, b));
        }
        scores[a] = s0;
        scores[a + 1] = s1;
        scores[a + 2] = s2;
        scores[a + 3] = s3;
    }
    for (; a < rows; ++a) {
        double s = scores[a];
        for (Index b = 0; b < count; ++b) s = Add::add(s, term(a, b));
        scores[a] = s;
    }
}

// Folds as fold_rows does, but leaves the NaN terms (NA included: the undefined ones) out of
// their scores and counts, in added[a], the terms it adds: the fold of na.rm = TRUE. A term
// left out adds nothing, not even +0 (which would turn a running -0 into +0), so the scores
// have the bits of the defined terms' own fold in response-row order. A score adds no NaN
// here, so the plain addition fixes every bit (a NaN running sum handed in stays that NaN).
// The counts are whole numbers below 2^53: each + 1 is exact, and so is any sum of them.
template <typename Terms>
inline void fold_rows_defined(double* scores, double* added, Index rows, Index count,
                              const Terms& term) {
    auto take = [](double& s, double& c, double t) {
        const bool defined = t == t;
        s = defined ? s + t : s;
        c = defined ? c + 1.0 : c;
    };
    Index a = 0;
    for (; a + 4 <= rows; a += 4) {
        double s0 = scores[a], s1 = scores[a + 1], s2 = scores[a + 2], s3 = scores[a + 3];
        double c0 = added[a], c1 = added[a + 1], c2 = added[a + 2], c3 = added[a + 3];
        for (Index b = 0; b < count; ++b) {
            take(s0, c0, term(a, b));
            take(s1, c1, term(a + 1, b));
            take(s2, c2, term(a + 2, b));
            take(s3, c3, term(a + 3, b));
        }
        scores[a] = s0;
        scores[a + 1] = s1;
        scores[a + 2] = s2;
        scores[a + 3] = s3;
        added[a] = c0;
        added[a + 1] = c1;
        added[a + 2] = c2;
        added[a + 3] = c3;
    }
    for (; a < rows; ++a) {
        double s = scores[a], c = added[a];
        for (Index b = 0; b < count; ++b) take(s, c, term(a, b));
        scores[a] = s;
        added[a] = c;
    }
}

// A call's progress line and crew, made from the settings, for a pair phase of `pair_work`
// operations (row phases add theirs with progress.expect).
struct FieldCall {
    FieldCall(const RunSettings& settings, double pair_work)
        : progress(settings.progress, pair_work), crew(settings, &progress) {}
    Progress progress;
    Crew crew;
};

namespace detail {

template <typename Body, typename Store>
void run_pairs(FieldCall& call, const MatrixView& p, const MatrixView& r, Body& body,
               bool folds, Store& store) {
    Crew& crew = call.crew;
    const Index np = p.rows, nr = r.rows;
    // The grid asks for the pair phase's thread decision once and carries it to the phase.
    const PairGrid grid = cut_pairs(np, nr, body.pair_cost(), body.row_doubles(), Body::kShape,
                                    crew);
    // A cell that folds or stores its own terms keeps one run of them at a time, row a at
    // a * grid.sub, in its worker's scratch. Otherwise a cell leaves all its terms, row a at
    // a * grid.chunk, in a place the crew gives it, to be folded from there in task order.
    const Index slot_size = grid.block * grid.chunk, run_size = grid.block * grid.sub;
    const bool here = !folds || cells_fold_themselves(grid);
    TaskRun run = crew.phase(grid.tasks(), grid.decision,
                             here ? 0.0 : 8.0 * static_cast<double>(slot_size), !here);
    // Cells are numbered chunk by chunk: task t is block t % blocks, whose scores only its own
    // cells fold into, so the blocks fold side by side, each in response-row order.
    run.chains = grid.blocks;
    body.prepare(crew, grid, run);
    // The places: only those the crew hands out are touched, a few when the cells are folded
    // about as fast as they are done.
    Scratch<double> cells(static_cast<std::size_t>(
        here ? (Body::kWritesTerms ? run.threads * run_size : 0)
             : (run.window + run.threads) * slot_size));

    const Index together = Body::kShape.rows_together;
    auto work_fn = [&](std::int64_t t, std::int64_t given, int worker) {
        const PairCell c = grid.cell(t);
        const Index slice = together > 0 ? together : c.ni;
        for (Index j0 = c.j0; j0 < c.j0 + c.nj; j0 += grid.sub) {
            const Index nj = std::min(grid.sub, c.j0 + c.nj - j0);
            const Index ld = here ? grid.sub : grid.chunk;
            double* out = here ? cells.data() + worker * run_size
                               : cells.data() + given * slot_size + (j0 - c.j0);
            for (Index a0 = 0; a0 < c.ni; a0 += slice) {
                const Index ni = std::min(slice, c.ni - a0);
                const TermsPlace place{c.i0 + a0, ni, j0, nj, worker, out + a0 * ld, ld};
                const auto terms = body.terms(place);
                if (here) {
                    store.run(place.i0, ni, j0, nj, terms);
                } else if constexpr (!Body::kWritesTerms) {
                    for (Index a = 0; a < ni; ++a) {
                        for (Index b = 0; b < nj; ++b) place.out[a * ld + b] = terms(a, b);
                    }
                }
            }
        }
    };
    if (here) {
        run_tasks(crew, run, work_fn);
        return;
    }
    // The folds touch nothing of R: the workers make them, in task order, so that R's thread
    // does not take a core from them while they compute.
    auto fold = [&](std::int64_t t, std::int64_t place) {
        const PairCell c = grid.cell(t);
        store.run(c.i0, c.ni, c.j0, c.nj, WrittenTerms{cells.data() + place * slot_size, grid.chunk});
    };
    run_tasks_folding(crew, run, work_fn, fold);
}

// The addition a body's scores take: its `Fold` where it names one, else Plain.
template <typename Body, typename = void>
struct FoldOf {
    using type = Plain;
};
template <typename Body>
struct FoldOf<Body, std::void_t<typename Body::Fold>> {
    using type = typename Body::Fold;
};

// Folds each run's terms into the scores of its predictor rows; with `added` (na.rm), only the
// defined terms, counted there. A run touches only its own predictor rows' sums and counts, and
// runs of the same rows are folded one after the other in response-row order (run_pairs), so
// the counts follow the sums.
template <typename Add>
struct FoldInto {
    double* sums;
    double* added = nullptr;
    template <typename Terms>
    void run(Index i0, Index ni, Index, Index nj, const Terms& terms) {
        if (added != nullptr) {
            fold_rows_defined(sums + i0, added + i0, ni, nj, terms);
        } else {
            fold_rows<Add>(sums + i0, ni, nj, terms);
        }
    }
};

// Stores each run's terms at their place in a column-major np x nr field.
struct StoreInto {
    double* field;
    Index np;
    template <typename Terms>
    void run(Index i0, Index ni, Index j0, Index nj, const Terms& terms) {
        for (Index b = 0; b < nj; ++b) {
            double* column = field + i0 + (j0 + b) * np;
            for (Index a = 0; a < ni; ++a) column[a] = terms(a, b);
        }
    }
};

}  // namespace detail

// Folds every pair's term into sums[0 .. np), which hold the initial values. With `added`
// (np doubles holding the counts so far, 0 for a call of its own), the NaN terms are left out
// and the others counted there (fold_rows_defined).
template <typename Body>
void sweep_scores(FieldCall& call, const MatrixView& p, const MatrixView& r, Body& body,
                  double* sums, double* added = nullptr) {
    detail::FoldInto<typename detail::FoldOf<Body>::type> store{sums, added};
    detail::run_pairs(call, p, r, body, true, store);
}

// Stores every pair's term in the column-major np x nr `field`.
template <typename Body>
void sweep_field(FieldCall& call, const MatrixView& p, const MatrixView& r, Body& body,
                 double* field) {
    detail::StoreInto store{field, p.rows};
    detail::run_pairs(call, p, r, body, false, store);
}

}  // namespace zelk

#endif
