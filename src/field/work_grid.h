// How a field kernel cuts its work into tasks (common/workers.h).
//
// Row passes (sums, variances, direction bits) are cut into ranges of rows: every row keeps its
// own accumulators, so any cut gives each row the same sums. Pair passes are cut into cells of a
// block of predictor rows by a chunk of response rows, numbered chunk by chunk; a cell's terms
// are folded into its predictor rows' scores when it is consumed, and consumption runs in task
// order, so every score still adds its terms from response row 0 upwards, whatever the thread
// count.
//
// Tasks are sized to a few milliseconds of work, which bounds the delay of an interrupt, and,
// with threads, made several times as many as the threads, so that workers stay busy to the
// end.
#ifndef ZELK_FIELD_WORK_GRID_H
#define ZELK_FIELD_WORK_GRID_H

#include <Rcpp.h>

#include <cstdint>

#include "common/workers.h"

namespace zelk {

struct RowRanges {
    R_xlen_t per_task;
    std::int64_t tasks;
    R_xlen_t begin(std::int64_t t) const { return static_cast<R_xlen_t>(t) * per_task; }
};

// Ranges of `rows` rows whose passes cost `cost_per_row` operations each, cut for the threads
// the call's crew would give such a pass.
RowRanges plan_rows(R_xlen_t rows, double cost_per_row, const Crew& crew);

struct PairCell {
    R_xlen_t i0, ni;  // predictor rows
    R_xlen_t j0, nj;  // response rows
};

struct PairGrid {
    R_xlen_t np, nr;
    R_xlen_t block;   // predictor rows per cell
    R_xlen_t blocks;
    R_xlen_t chunk;   // response rows per cell
    R_xlen_t chunks;  // 1: every cell owns its predictor rows' scores
    R_xlen_t sub;     // response rows a cell computes at a time (chunk is a multiple of it)
    std::int64_t tasks() const { return static_cast<std::int64_t>(blocks) * chunks; }
    PairCell cell(std::int64_t t) const;
};

// Cells for np x nr pairs costing `pair_cost` operations each, a response row holding
// `row_doubles` doubles of what a cell reads; blocks hold at most `max_block` predictor rows, in
// multiples of `align` (a kernel's tile height) where there are that many.
// With threads, and predictor rows enough for several cells per thread of at least
// `min_owned_block` rows, each cell takes all response rows of its block (chunks == 1).
PairGrid plan_pairs(R_xlen_t np, R_xlen_t nr, double pair_cost, R_xlen_t row_doubles,
                    R_xlen_t max_block, R_xlen_t align, R_xlen_t min_owned_block,
                    const Plan& plan);

// One block of all predictor rows by chunks of `chunk` response rows, taken whole (sub ==
// chunk): the order of a one-thread kernel that folds its terms as it goes.
PairGrid whole_blocks(R_xlen_t np, R_xlen_t nr, R_xlen_t chunk);

// Whether a cell may fold its terms into its scores itself: when no two cells of one block can
// run at once (one thread, or one cell per block). Otherwise R's thread folds them, in order.
inline bool cells_fold_themselves(const PairGrid& g, const TaskRun& run) {
    return run.threads <= 1 || g.chunks == 1;
}

// The run of a phase: its threads (none for small work), its window of slots and its progress
// units per task. `slot_bytes` is what one task's slot holds until it is consumed; 0 for a
// phase without consumption, whose tasks write disjoint parts of the kernel's memory.
TaskRun phase(const Crew& crew, std::int64_t tasks, double work, double slot_bytes);

}  // namespace zelk

#endif
