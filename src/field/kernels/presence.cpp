/*
 * Turns a matrix into one bit set per row marking the values present, and counts the columns two
 * rows share by intersecting their sets. presence_of builds the sets in parallel over ranges of
 * rows, noting on the way which rows hold an infinity. count_shared then takes words in that
 * layout and runs the loop chosen for the processor's bit count.
 */
#include "field/kernels/presence.h"

#include <algorithm>
#include <cmath>

#include "field/paths/entries.h"
#include "field/sweep/work_grid.h"

namespace zelk {

namespace {

// Every bit set in the AND counts, including those past the last column, so the unused high bits
// of a row's last word must be 0, as presence_of leaves them. Words 1011 and 0110 share only 0010,
// which gives 1.
ZELK_NO_POPCOUNT inline void shared_counts(const std::uint64_t* a, const std::uint64_t* rows,
                                           R_xlen_t count, R_xlen_t words, double* out) {
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* b = rows + j * words;
        R_xlen_t c = 0;
        for (R_xlen_t w = 0; w < words; ++w) c += __builtin_popcountll(a[w] & b[w]);
        // Counts are integers far below 2^53, so the conversion to double is exact.
        out[j] = static_cast<double>(c);
    }
}

using SharedRun = void (*)(const std::uint64_t* a, const std::uint64_t* rows, R_xlen_t count,
                           R_xlen_t words, double* out);

// One body for every popcount: the bit count is the compiler's fallback, the instruction, or
// whatever the vector popcount's target makes of it.
struct SharedFamily {
    using Fn = SharedRun;
    template <Popcount C>
    static void run(const std::uint64_t* a, const std::uint64_t* rows, R_xlen_t count,
                    R_xlen_t words, double* out) {
        shared_counts(a, rows, count, words, out);
    }
};

}  // namespace

Presence presence_of(const MatrixView& m, Crew& crew) {
    Presence out;
    // Rounds up to whole words: 64 columns take 1 word, 65 take 2, and none take 0.
    out.words = (m.cols + 63) / 64;
    out.bits = Scratch<std::uint64_t>(static_cast<std::size_t>(m.rows * out.words));
    out.infinite.assign(static_cast<std::size_t>(m.rows), 0);
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    // Rows side by side, columns in order: every word of a range's rows is built while the
    // columns are read contiguously.
    auto work = [&](std::int64_t t, std::int64_t, int) {
        // A task writes only the words and flags of its own rows. Rows start on word boundaries
        // and the flags are separate bytes, so two tasks never update the same memory location.
        const R_xlen_t r0 = ranges.begin(t), r1 = r0 + ranges.size(t, m.rows);
        // The words are built by OR, so they have to be cleared before the first column is read.
        for (R_xlen_t r = r0; r < r1; ++r) std::fill_n(out.bits.data() + r * out.words, out.words, 0);
        for (R_xlen_t k = 0; k < m.cols; ++k) {
            const double* column = m.data + k * m.rows;
            // Column 70 sets bit 6 of word 1. The shifted 1 must be 64 bits wide, as the shift
            // goes up to 63.
            const std::uint64_t bit = std::uint64_t{1} << (k % 64);
            const R_xlen_t w = k / 64;
            for (R_xlen_t r = r0; r < r1; ++r) {
                const double v = column[r];
                // A NaN is the one value unequal to itself, so missing values leave their bit at
                // 0; this relies on the compiler keeping IEEE comparisons.
                if (v == v) {
                    out.bits[r * out.words + w] |= bit;
                    if (std::isinf(v)) out.infinite[r] = 1;
                }
            }
        }
    };
    run_tasks(crew, crew.phase(ranges.tasks, ranges.decision, 0), work);
    return out;
}

void count_shared(const std::uint64_t* a, const std::uint64_t* rows, R_xlen_t count,
                  R_xlen_t words, double* out) {
    static const SharedRun run = chosen_entry_by_popcount<SharedFamily>();
    run(a, rows, count, words, out);
}

}  // namespace zelk
