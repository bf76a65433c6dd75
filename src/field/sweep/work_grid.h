// How a field kernel's work is cut into tasks (common/workers.h), for the threads the crew gives
// the phase. The cutting asks the crew for the phase's thread decision (Crew::decide) once and
// hands it on in what it returns, so that the phase runs on exactly the threads it was cut for:
// crew.phase(ranges.tasks, ranges.decision, ...) or crew.phase(grid.tasks(), grid.decision, ...).
//
// Row passes (sums, variances, direction bits) are cut into ranges of rows: every row keeps its
// own accumulators, so any cut gives each row the same sums. Pair passes are cut into cells of a
// block of predictor rows by a chunk of response rows, numbered chunk by chunk; the sweep
// (field/sweep/sweep.h) folds a cell's terms into its predictor rows' scores in task order, so
// every score still adds its terms from response row 0 upwards, whatever the cut.
//
// Tasks are sized to a few milliseconds of work, which bounds the delay of an interrupt, and,
// with threads, made several times as many as the threads, so that workers stay busy to the
// end. Under the test hook tiny_tasks every task is the smallest there is.
#ifndef ZELK_FIELD_WORK_GRID_H
#define ZELK_FIELD_WORK_GRID_H

#include <algorithm>
#include <cstdint>

#include "common/index.h"
#include "common/workers.h"

namespace zelk {

struct RowRanges {
    Index per_task;
    std::int64_t tasks;
    ThreadDecision decision;  // the phase's, which the ranges were cut for
    Index begin(std::int64_t t) const { return static_cast<Index>(t) * per_task; }
    Index size(std::int64_t t, Index rows) const {
        return std::min(per_task, rows - begin(t));
    }
};

// Ranges of `rows` rows whose passes cost `cost_per_row` operations each, at most `most` rows
// a range (0: no bound of the kernel's own).
RowRanges cut_rows(Index rows, double cost_per_row, const Crew& crew, Index most = 0);

struct PairCell {
    Index i0, ni;  // predictor rows
    Index j0, nj;  // response rows
};

// What a pair kernel tells the cutting about itself; constant for the kernel.
struct PairShape {
    Index max_block;        // predictor rows a cell holds at most (their data stay in cache
                               // while a run of response rows passes)
    Index align;            // blocks are whole multiples of this (the kernel's tile
                               // height) where there are that many predictor rows
    Index min_owned_block;  // with threads, a cell folds its own scores only when it can
                               // hold this many predictor rows
    bool whole_blocks_alone;   // on one thread, every predictor row passes each block of
                               // response rows while that block is in cache
    Index rows_together;    // predictor rows the body takes at a time (0: a cell's all)
};

struct PairGrid {
    Index np, nr;
    Index block;   // predictor rows per cell
    Index blocks;
    Index chunk;   // response rows per cell (at most; the last chunk may be shorter)
    Index chunks;  // 1: every cell owns its predictor rows' scores
    Index sub;     // response rows a cell computes at a time (chunk is a multiple of it)
    ThreadDecision decision;  // the pair phase's, which the grid was cut for
    // With threads, the chunks from `full` on hold `small` rows each (0: none does): the last
    // round of cells is cut finer, so that the workers finish together.
    Index full = 0;
    Index small = 0;
    std::int64_t tasks() const { return static_cast<std::int64_t>(blocks) * chunks; }
    PairCell cell(std::int64_t t) const;
};

// Cells for np x nr pairs costing `pair_cost` operations each, a response row holding
// `row_doubles` doubles of what a cell reads.
PairGrid cut_pairs(Index np, Index nr, double pair_cost, Index row_doubles,
                   const PairShape& shape, const Crew& crew);

// Whether a cell may fold its terms into its scores itself: when no two cells of one block can
// run at once (one thread, or one cell per block). Otherwise the workers fold them, in order.
inline bool cells_fold_themselves(const PairGrid& g) {
    return g.decision.threads <= 1 || g.chunks == 1;
}

}  // namespace zelk

#endif
