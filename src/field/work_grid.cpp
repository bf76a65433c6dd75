#include "field/work_grid.h"

#include <algorithm>

namespace zelk {

namespace {

constexpr double kTaskWork = 1 << 23;         // operations per task: a few milliseconds
constexpr R_xlen_t kCellDoubles = 1 << 16;    // terms one cell may hold (512 KiB)
constexpr R_xlen_t kChunkAlign = 64;

R_xlen_t ceil_div(R_xlen_t a, R_xlen_t b) { return (a + b - 1) / b; }

}  // namespace

RowRanges plan_rows(R_xlen_t rows, double cost_per_row, const Plan& plan) {
    if (plan.tiny_tasks) return RowRanges{1, rows};
    const int threads = plan.threads;
    R_xlen_t per = static_cast<R_xlen_t>(kTaskWork / std::max(1.0, cost_per_row));
    if (threads > 1) per = std::min(per, ceil_div(rows, R_xlen_t{4} * threads));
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

PairGrid plan_pairs(R_xlen_t np, R_xlen_t nr, double pair_cost, R_xlen_t max_block,
                    R_xlen_t align, const Plan& plan) {
    PairGrid g{np, nr, 0, 0, 0, 0};
    if (plan.tiny_tasks) {
        // One tile of predictor rows by a few response rows: every seam between cells shows.
        g.block = std::min(align, np);
        g.blocks = ceil_div(np, g.block);
        g.chunk = 3;
        g.chunks = ceil_div(nr, g.chunk);
        return g;
    }
    const int threads = plan.threads;
    // Blocks as even as the largest block allows, rounded up to whole tiles.
    const R_xlen_t nb = ceil_div(np, max_block);
    g.block = std::min(max_block, ceil_div(ceil_div(np, nb), align) * align);
    g.block = std::min(g.block, np);
    g.blocks = ceil_div(np, g.block);

    // A short block still costs whole tiles.
    const double rows_cost = static_cast<double>(std::max(g.block, align));
    R_xlen_t chunk = static_cast<R_xlen_t>(kTaskWork / (rows_cost * std::max(1.0, pair_cost)));
    chunk = std::min(chunk, kCellDoubles / g.block);
    if (threads > 1) chunk = std::min(chunk, ceil_div(nr * g.blocks, R_xlen_t{8} * threads));
    chunk = std::max(kChunkAlign, chunk / kChunkAlign * kChunkAlign);
    g.chunk = std::min(chunk, ceil_div(nr, kChunkAlign) * kChunkAlign);
    g.chunks = ceil_div(nr, g.chunk);
    return g;
}

TaskRun phase(const Plan& plan, std::int64_t tasks, double work, bool ordered) {
    TaskRun run;
    run.count = tasks;
    run.threads = threads_for(plan, tasks, work);
    run.window = ordered ? (run.threads > 1 ? 2 * std::int64_t{run.threads} + 2 : 1)
                         : std::max<std::int64_t>(tasks, 1);
    run.units = tasks > 0 ? work / static_cast<double>(tasks) : 0;
    return run;
}

}  // namespace zelk
