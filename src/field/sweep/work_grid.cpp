#include "field/sweep/work_grid.h"

#include <algorithm>

namespace zelk {

namespace {

constexpr double kTaskWork = 1 << 23;         // operations per task: a few milliseconds
constexpr Index kCellDoubles = 1 << 16;    // what a run of rows may hold in cache (512 KiB)
constexpr Index kSlotDoubles = 1 << 17;    // terms one cell may hand over (1 MiB)
constexpr Index kChunkAlign = 64;
// The finer cells of the tail are whole multiples of this many response rows (whole vectors of
// every path's tiles), and a grid gets a tail only with this many rounds of cells.
constexpr Index kTailAlign = 32;
constexpr Index kTailRounds = 8;
// The most work a cell that owns its scores may take: it cannot be cut, and an interrupt waits
// for the cells in flight.
constexpr double kOwnedTaskWork = 1 << 26;
// With threads, tasks per thread: enough that the last ones to finish are short.
constexpr int kRangesPerThread = 4;
constexpr int kCellsPerThread = 16;
// Cells that own their scores are taken whole, so there must be this many per thread.
constexpr int kOwnedCellsPerThread = 4;
// On one thread, whole blocks of response rows whose data stay in cache while every predictor
// row passes, few enough that R's thread looks for Ctrl-C every few milliseconds.
constexpr Index kAloneBlockRows = 2048;
constexpr double kAloneBlockWork = 1 << 23;

Index ceil_div(Index a, Index b) { return (a + b - 1) / b; }

// The tiny cells of the test hook: one tile of predictor rows by three response rows, so that
// every seam between cells shows.
PairGrid tiny_grid(Index np, Index nr, const PairShape& shape, const ThreadDecision& d) {
    PairGrid g{np, nr, 0, 0, 0, 0, 0, d};
    g.block = std::min(shape.align, np);
    g.blocks = ceil_div(np, g.block);
    g.chunk = g.sub = 3;
    g.chunks = ceil_div(nr, g.chunk);
    return g;
}

// All predictor rows by blocks of response rows, each block taken whole (sub == chunk): the
// order of a one-thread kernel that folds its terms as it goes.
PairGrid alone_grid(Index np, Index nr, double pair_cost, const ThreadDecision& d) {
    const double rows_cost = static_cast<double>(np) * std::max(1.0, pair_cost);
    const Index rows = std::clamp<Index>(static_cast<Index>(kAloneBlockWork / rows_cost),
                                               kChunkAlign, kAloneBlockRows);
    return PairGrid{np, nr, np, 1, rows, ceil_div(nr, rows), rows, d};
}

// With threads, the response rows of about the last cell per thread go in chunks a quarter as
// tall: the workers then run out of work at nearly the same time instead of waiting for the
// slowest one's last whole cell, which on a machine whose cores run at uneven speeds (a shared
// or virtual one) is a large part of a short phase. Only a grid of many chunks, where the tail
// is a small part of the work, and only in whole tiles of response rows.
void cut_tail(PairGrid& g, int threads) {
    const Index round = ceil_div(threads, g.blocks);  // chunks that make one cell per thread
    const Index small = g.chunk / 4 / kTailAlign * kTailAlign;
    if (small < kTailAlign || g.chunks < kTailRounds * round) return;
    g.full = g.chunks - round;
    g.small = small;
    g.chunks = g.full + ceil_div(g.nr - g.full * g.chunk, small);
}

}  // namespace

RowRanges cut_rows(Index rows, double cost_per_row, const Crew& crew, Index most) {
    const ThreadDecision d = crew.decide(static_cast<double>(rows) * cost_per_row);
    if (d.tiny) return RowRanges{1, rows, d};
    const int threads = d.threads;
    Index per = static_cast<Index>(kTaskWork / std::max(1.0, cost_per_row));
    // With threads, a few ranges each, so that a worker the system holds back for a while
    // leaves its share to the others, while the runs of each column stay long enough to keep
    // the memory streaming.
    if (threads > 1) per = std::min(per, ceil_div(rows, Index{kRangesPerThread} * threads));
    per = std::max<Index>(per, 16);
    if (most > 0) per = std::min(per, most);
    per = std::min(per, std::max<Index>(rows, 1));
    return RowRanges{per, rows == 0 ? 0 : ceil_div(rows, per), d};
}

PairCell PairGrid::cell(std::int64_t t) const {
    const Index c = static_cast<Index>(t / blocks);
    const Index b = static_cast<Index>(t % blocks);
    const Index i0 = b * block;
    if (small == 0 || c < full) {
        const Index j0 = c * chunk;
        return PairCell{i0, std::min(block, np - i0), j0, std::min(chunk, nr - j0)};
    }
    const Index j0 = full * chunk + (c - full) * small;
    return PairCell{i0, std::min(block, np - i0), j0, std::min(small, nr - j0)};
}

PairGrid cut_pairs(Index np, Index nr, double pair_cost, Index row_doubles,
                   const PairShape& shape, const Crew& crew) {
    const double cost = std::max(1.0, pair_cost);
    const ThreadDecision d =
        crew.decide(static_cast<double>(np) * static_cast<double>(nr) * pair_cost);
    if (d.tiny) return tiny_grid(np, nr, shape, d);
    const int threads = d.threads;
    if (threads <= 1 && shape.whole_blocks_alone) return alone_grid(np, nr, cost, d);

    PairGrid g{np, nr, 0, 0, 0, 0, 0, d};
    // Blocks as even as the largest block allows, rounded up to whole tiles.
    const Index nb = ceil_div(np, shape.max_block);
    g.block = std::min(shape.max_block, ceil_div(ceil_div(np, nb), shape.align) * shape.align);
    g.block = std::min(g.block, np);
    g.blocks = ceil_div(np, g.block);

    // Response rows a cell computes at a time: their terms and the rows themselves stay in
    // cache, since both are read more than once.
    const auto sub_rows = [&](Index block) {
        Index rows = std::min(kCellDoubles / block,
                                 kCellDoubles / std::max<Index>(row_doubles, 1));
        rows = std::max(kChunkAlign, rows / kChunkAlign * kChunkAlign);
        return std::min(rows, ceil_div(nr, kChunkAlign) * kChunkAlign);
    };

    // With many predictor rows, each cell owns its block's scores outright: it takes every
    // response row, in order, and folds its own terms, so R's thread has nothing to fold.
    if (threads > 1) {
        const Index per_thread = Index{2} * kOwnedCellsPerThread;
        Index owned =
            ceil_div(std::max(ceil_div(np, per_thread * threads), shape.min_owned_block),
                     shape.align) * shape.align;
        // A body that takes its predictor rows a few at a time takes a cell's rows in slices of
        // that many: a cell of whole slices wastes no slice on a remainder row (five rows are
        // a slice of four and one of one, at nearly the cost of two of four), and more cells
        // even out the workers' ends.
        const Index together = shape.rows_together;
        const Index whole = together > 1 ? owned / together * together : owned;
        if (whole > 0 && whole % shape.align == 0 && whole >= shape.min_owned_block) owned = whole;
        const double owned_work = static_cast<double>(std::max(owned, shape.align)) *
                                  static_cast<double>(nr) * cost;
        const bool enough = ceil_div(np, owned) >= Index{kOwnedCellsPerThread} * threads;
        if (owned >= shape.min_owned_block && enough && owned_work <= kOwnedTaskWork) {
            g.block = std::min(owned, shape.max_block);
            g.blocks = ceil_div(np, g.block);
            g.chunk = nr;
            g.chunks = 1;
            g.sub = sub_rows(g.block);
            return g;
        }
    }
    // Otherwise a cell is a few milliseconds of work (a short block still costs whole tiles),
    // whole runs of `sub` rows, its terms within a slot's size; with threads, cells enough to
    // keep every worker busy to the end.
    g.sub = sub_rows(g.block);
    const double rows_cost = static_cast<double>(std::max(g.block, shape.align));
    Index chunk = static_cast<Index>(kTaskWork / (rows_cost * cost));
    chunk = std::min(chunk, kSlotDoubles / g.block);
    if (threads > 1) {
        chunk = std::min(chunk, ceil_div(nr * g.blocks, Index{kCellsPerThread} * threads));
    }
    chunk = std::max(g.sub, chunk / g.sub * g.sub);
    g.chunk = std::min(chunk, ceil_div(nr, g.sub) * g.sub);
    g.chunks = ceil_div(nr, g.chunk);
    if (threads > 1) cut_tail(g, threads);
    return g;
}

}  // namespace zelk
