#include "field/work_grid.h"

#include <algorithm>

namespace zelk {

namespace {

constexpr double kTaskWork = 1 << 23;         // operations per task: a few milliseconds
constexpr R_xlen_t kCellDoubles = 1 << 16;    // what a run of rows may hold in cache (512 KiB)
constexpr R_xlen_t kSlotDoubles = 1 << 17;    // terms one cell may hand over (1 MiB)
constexpr R_xlen_t kChunkAlign = 64;
constexpr double kWindowBytes = 32.0 * 1024 * 1024;
// The most work a cell that owns its scores may take: it cannot be cut, and an interrupt waits
// for the cells in flight.
constexpr double kOwnedTaskWork = 1 << 26;
// With threads, tasks per thread: enough that the last ones to finish are short.
constexpr int kRangesPerThread = 4;
constexpr int kCellsPerThread = 16;
// Cells that own their scores are taken whole, so there must be this many per thread.
constexpr int kOwnedCellsPerThread = 4;

R_xlen_t ceil_div(R_xlen_t a, R_xlen_t b) { return (a + b - 1) / b; }

}  // namespace

RowRanges plan_rows(R_xlen_t rows, double cost_per_row, const Crew& crew) {
    if (crew.tiny_tasks()) return RowRanges{1, rows};
    const int threads = crew.threads_for(rows, static_cast<double>(rows) * cost_per_row);
    R_xlen_t per = static_cast<R_xlen_t>(kTaskWork / std::max(1.0, cost_per_row));
    // With threads, a few ranges each, so that a worker the system holds back for a while
    // leaves its share to the others, while the runs of each column stay long enough to keep
    // the memory streaming.
    if (threads > 1) per = std::min(per, ceil_div(rows, R_xlen_t{kRangesPerThread} * threads));
    per = std::max<R_xlen_t>(per, 16);
    per = std::min(per, std::max<R_xlen_t>(rows, 1));
    return RowRanges{per, rows == 0 ? 0 : ceil_div(rows, per)};
}

PairCell PairGrid::cell(std::int64_t t) const {
    const R_xlen_t c = static_cast<R_xlen_t>(t / blocks);
    const R_xlen_t b = static_cast<R_xlen_t>(t % blocks);
    const R_xlen_t i0 = b * block, j0 = c * chunk;
    return PairCell{i0, std::min(block, np - i0), j0, std::min(chunk, nr - j0)};
}

PairGrid plan_pairs(R_xlen_t np, R_xlen_t nr, double pair_cost, R_xlen_t row_doubles,
                    R_xlen_t max_block, R_xlen_t align, R_xlen_t min_owned_block,
                    const Plan& plan) {
    PairGrid g{np, nr, 0, 0, 0, 0, 0};
    if (plan.hooks.tiny_tasks) {
        // One tile of predictor rows by a few response rows: every seam between cells shows.
        g.block = std::min(align, np);
        g.blocks = ceil_div(np, g.block);
        g.chunk = g.sub = 3;
        g.chunks = ceil_div(nr, g.chunk);
        return g;
    }
    const int threads = plan.threads;
    const double cost = std::max(1.0, pair_cost);
    // Blocks as even as the largest block allows, rounded up to whole tiles.
    const R_xlen_t nb = ceil_div(np, max_block);
    g.block = std::min(max_block, ceil_div(ceil_div(np, nb), align) * align);
    g.block = std::min(g.block, np);
    g.blocks = ceil_div(np, g.block);

    // Response rows a cell computes at a time: their terms and the rows themselves stay in
    // cache, since both are read more than once.
    const auto sub_rows = [&](R_xlen_t block) {
        R_xlen_t rows = std::min(kCellDoubles / block,
                                 kCellDoubles / std::max<R_xlen_t>(row_doubles, 1));
        rows = std::max(kChunkAlign, rows / kChunkAlign * kChunkAlign);
        return std::min(rows, ceil_div(nr, kChunkAlign) * kChunkAlign);
    };

    // With many predictor rows, each cell owns its block's scores outright: it takes every
    // response row, in order, and folds its own terms, so R's thread has nothing to fold.
    if (threads > 1) {
        const R_xlen_t per_thread = R_xlen_t{2} * kOwnedCellsPerThread;
        const R_xlen_t owned = ceil_div(
            std::max(ceil_div(np, per_thread * threads), min_owned_block), align) * align;
        const double owned_work = static_cast<double>(std::max(owned, align)) *
                                  static_cast<double>(nr) * cost;
        const bool enough = ceil_div(np, owned) >= R_xlen_t{kOwnedCellsPerThread} * threads;
        if (owned >= min_owned_block && enough && owned_work <= kOwnedTaskWork) {
            g.block = std::min(owned, max_block);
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
    const double rows_cost = static_cast<double>(std::max(g.block, align));
    R_xlen_t chunk = static_cast<R_xlen_t>(kTaskWork / (rows_cost * cost));
    chunk = std::min(chunk, kSlotDoubles / g.block);
    if (threads > 1) {
        chunk = std::min(chunk, ceil_div(nr * g.blocks, R_xlen_t{kCellsPerThread} * threads));
    }
    chunk = std::max(g.sub, chunk / g.sub * g.sub);
    g.chunk = std::min(chunk, ceil_div(nr, g.sub) * g.sub);
    g.chunks = ceil_div(nr, g.chunk);
    return g;
}

PairGrid whole_blocks(R_xlen_t np, R_xlen_t nr, R_xlen_t chunk) {
    return PairGrid{np, nr, np, 1, chunk, ceil_div(nr, chunk), chunk};
}

TaskRun phase(const Crew& crew, std::int64_t tasks, double work, double slot_bytes) {
    TaskRun run;
    run.count = tasks;
    run.threads = crew.threads_for(tasks, work);
    if (slot_bytes <= 0) {
        run.window = std::max<std::int64_t>(tasks, 1);
    } else if (run.threads <= 1) {
        run.window = 1;
    } else {
        // Slots enough that a worker the system holds back for a while does not stall the
        // others (they cannot run further ahead of the oldest task than the window), within a
        // fixed memory budget.
        const std::int64_t threads = run.threads;
        const auto budget = static_cast<std::int64_t>(kWindowBytes / slot_bytes);
        run.window = std::max(2 * threads + 2, std::min(16 * threads, budget));
    }
    run.units = tasks > 0 ? work / static_cast<double>(tasks) : 0;
    return run;
}

}  // namespace zelk
