/*
 * Turns each row of a matrix into bits, one per step between neighbouring columns, so that two
 * rows can be compared 64 steps at a time. pack_directions splits the rows among tasks and sets a
 * bit where the later value is greater, flagging rows with an NA difference. count_differences
 * then takes one packed row and a run of others, with the same word count as their stride, and
 * writes one count per row. It does not look at the NA flags, so the caller has to.
 */
#include "field/direction_bits.h"

#include <algorithm>

#include "common/na.h"
#include "field/isa.h"
#include "field/work_grid.h"

namespace zelk {

PackedDirections pack_directions(const MatrixView& m, Crew& crew) {
    const Plan& plan = crew.plan();
    const R_xlen_t steps = m.cols > 0 ? m.cols - 1 : 0;
    PackedDirections packed;
    // Rounded up: 65 steps take two words, and a single column, having no steps, takes none.
    packed.words = (steps + 63) / 64;
    packed.rises = Scratch<std::uint64_t>(static_cast<std::size_t>(m.rows * packed.words));
    packed.has_na.assign(static_cast<std::size_t>(m.rows), 0);
    const RowRanges ranges = plan_rows(m.rows, static_cast<double>(m.cols), crew);
    auto work = [&](std::int64_t t, std::int64_t, int) {
        const R_xlen_t r0 = ranges.begin(t), r1 = std::min(m.rows, r0 + ranges.per_task);
        // One word of steps at a time: every row of the range builds its word in `word` while
        // the columns are read in order, contiguously.
        std::vector<std::uint64_t> word(static_cast<std::size_t>(r1 - r0));
        for (R_xlen_t w = 0; w < packed.words; ++w) {
            // Bits past the last step stay 0 in every row, so the XOR of two rows never counts
            // them.
            std::fill(word.begin(), word.end(), 0);
            const R_xlen_t last = std::min(steps, (w + 1) * 64);
            for (R_xlen_t k = w * 64; k < last; ++k) {
                const double* earlier = m.data + k * m.rows;
                const double* later = earlier + m.rows;
                // Step 70, for instance, is bit 6 of word 1.
                const unsigned bit = static_cast<unsigned>(k % 64);
                bool nan_step = false;
                for (R_xlen_t r = r0; r < r1; ++r) {
                    const double d = later[r] - earlier[r];
                    // A comparison with NaN is false, so a NaN step leaves the same 0 as a tie or
                    // a fall.
                    word[r - r0] |= static_cast<std::uint64_t>(d > 0.0) << bit;
                    nan_step = nan_step || d != d;
                }
                // Only a NaN difference can be an NA code; look for those rows alone.
                if (nan_step) {
                    for (R_xlen_t r = r0; r < r1; ++r) {
                        if (is_na(later[r] - earlier[r])) packed.has_na[r] = 1;
                    }
                }
            }
            // Tasks own disjoint rows, so these writes need no lock.
            for (R_xlen_t r = r0; r < r1; ++r) packed.rises[r * packed.words + w] = word[r - r0];
        }
    };
    const TaskRun run = phase(crew, ranges.tasks, static_cast<double>(m.rows * m.cols), 0);
    run_tasks(crew, run, work);
    return packed;
}

namespace {

// Inlined so that the popcount builtin is compiled for each caller's own instruction set.
__attribute__((always_inline)) inline void count_rows(const std::uint64_t* row,
                                                      const std::uint64_t* rows, R_xlen_t count,
                                                      R_xlen_t words, R_xlen_t* out) {
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* other = rows + j * words;
        R_xlen_t c = 0;
        // Words 1011 and 0110 give 1101, which adds 3.
        for (R_xlen_t w = 0; w < words; ++w) c += __builtin_popcountll(row[w] ^ other[w]);
        out[j] = c;
    }
}

void count_plain(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                 R_xlen_t words, R_xlen_t* out) {
    count_rows(row, rows, count, words, out);
}

#if ZELK_ISA_X86
ZELK_TARGET_POPCOUNT void count_popcnt(const std::uint64_t* row, const std::uint64_t* rows,
                                       R_xlen_t count, R_xlen_t words, R_xlen_t* out) {
    count_rows(row, rows, count, words, out);
}
#endif

using CountRun = void (*)(const std::uint64_t*, const std::uint64_t*, R_xlen_t, R_xlen_t,
                          R_xlen_t*);

CountRun choose_count() {
#if ZELK_ISA_X86
    if (popcount_allowed()) return count_popcnt;
#endif
    return count_plain;
}

}  // namespace

void count_differences(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                       R_xlen_t words, R_xlen_t* out) {
    // Chosen on the first call and kept; both versions give equal counts.
    static const CountRun run = choose_count();
    run(row, rows, count, words, out);
}

}  // namespace zelk
