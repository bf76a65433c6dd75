#include "field/kernels/direction_bits.h"

#include <algorithm>
#include <cstring>

#include "common/na.h"
#include "field/paths/entries.h"
#include "field/paths/lanes.h"
#include "field/sweep/work_grid.h"

namespace zelk {

namespace {

// Steps k .. k + S - 1 of rows r0 .. r0 + n - 1 of m, side by side: sets bit k % 64 + s in each
// row's word where step k + s rises, and says whether any difference was NaN. Lanes run across
// rows; each lane's difference and comparison are the scalar loop's (a NaN difference compares
// false and sets no bit). Several steps at once, so a word is read and written once for all of
// them. Each line of the run is asked for ahead of reading it (MatrixView::ahead), as the row
// sweeps do.
template <typename V, typename Q, int S>
inline bool rise_steps_of(const MatrixView& m, R_xlen_t k,
                                                         R_xlen_t r0, R_xlen_t n,
                                                         std::uint64_t bit, std::uint64_t* word) {
    constexpr R_xlen_t w = lanes_of<V>;
    const R_xlen_t whole = n - n % w;
    const double* first = m.data + k * m.rows + r0;
    const V zero{};
    Q nan{};
    const double* soon[S];
    for (int s = 0; s < S; ++s) soon[s] = m.ahead(first + (s + 1) * m.rows, k + s + 1);
    for (R_xlen_t r = 0; r < whole; r += w) {
        V earlier;
        load(earlier, first + r);
        Q bits;
        std::memcpy(&bits, word + r, sizeof bits);
        for (int s = 0; s < S; ++s) {
            V later;
            if (r % 8 == 0) fetch(soon[s] + r);
            load(later, first + (s + 1) * m.rows + r);
            const V d = later - earlier;
            bits |= (Q)(d > zero) & (bit << s);
            nan |= (Q)(d != d);
            earlier = later;
        }
        std::memcpy(word + r, &bits, sizeof bits);
    }
    bool nan_step = false;
    for (R_xlen_t i = 0; i < w; ++i) nan_step = nan_step || nan[i] != 0;
    for (R_xlen_t r = whole; r < n; ++r) {
        for (int s = 0; s < S; ++s) {
            const double d = first[(s + 1) * m.rows + r] - first[s * m.rows + r];
            word[r] |= static_cast<std::uint64_t>(d > 0.0) * (bit << s);
            nan_step = nan_step || d != d;
        }
    }
    return nan_step;
}

// Steps k .. k + count - 1 (count at most 64 - k % 64), four at a time and then one by one.
template <typename V, typename Q>
inline bool rise_word_of(const MatrixView& m, R_xlen_t k,
                                                        R_xlen_t r0, R_xlen_t n, R_xlen_t count,
                                                        std::uint64_t bit, std::uint64_t* word) {
    bool nan_step = false;
    R_xlen_t s = 0;
    for (; s + 4 <= count; s += 4) {
        nan_step = rise_steps_of<V, Q, 4>(m, k + s, r0, n, bit << s, word) || nan_step;
    }
    for (; s < count; ++s) {
        nan_step = rise_steps_of<V, Q, 1>(m, k + s, r0, n, bit << s, word) || nan_step;
    }
    return nan_step;
}

// Sets the rise bits of steps k .. k + count - 1 of rows r0 .. r0 + n - 1 in their words (bit
// k % 64 of word[r - r0] for step k onwards, `bit` being step k's), and says whether any
// difference was NaN.
using RiseWord = bool (*)(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n,
                          R_xlen_t count, std::uint64_t bit, std::uint64_t* word);

// The reference loop: one step at a time, asking for nothing ahead.
inline bool rise_word_plain(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n,
                                     R_xlen_t count, std::uint64_t bit, std::uint64_t* word) {
    bool nan_step = false;
    for (R_xlen_t s = 0; s < count; ++s) {
        const double* earlier = m.data + (k + s) * m.rows + r0;
        const double* later = earlier + m.rows;
        for (R_xlen_t r = 0; r < n; ++r) {
            const double d = later[r] - earlier[r];
            word[r] |= static_cast<std::uint64_t>(d > 0.0) * (bit << s);
            nan_step = nan_step || d != d;
        }
    }
    return nan_step;
}
// Each path's words: the reference loop on the plain path, the vector paths' on their doubles
// and bit words.
struct RiseWordFamily {
    using Fn = RiseWord;
    template <Isa P>
    static bool run(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n, R_xlen_t count,
                    std::uint64_t bit, std::uint64_t* word) {
        if constexpr (P == Isa::Plain) {
            return rise_word_plain(m, k, r0, n, count, bit, word);
        } else {
            using Vectors = PathVectors<P>;
            return rise_word_of<typename Vectors::V, typename Vectors::Q>(m, k, r0, n, count, bit,
                                                                          word);
        }
    }
};

// ---- the field analysis's directions: moves and rises ---------------------------------------

// Steps k .. k + S - 1 of rows r0 .. r0 + n - 1 of m, side by side, as rise_steps_of: sets bit
// k % 64 + s of a row's `moves` word where step k + s has a direction (its difference > 0 or
// < 0; a NaN difference compares false both ways) and of its `rises` word where it rises, and
// says whether any difference was NaN.
template <typename V, typename Q, int S>
inline bool move_steps_of(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n,
                          std::uint64_t bit, std::uint64_t* moves, std::uint64_t* rises) {
    constexpr R_xlen_t w = lanes_of<V>;
    const R_xlen_t whole = n - n % w;
    const double* first = m.data + k * m.rows + r0;
    const V zero{};
    Q nan{};
    const double* soon[S];
    for (int s = 0; s < S; ++s) soon[s] = m.ahead(first + (s + 1) * m.rows, k + s + 1);
    for (R_xlen_t r = 0; r < whole; r += w) {
        V earlier;
        load(earlier, first + r);
        Q moved, rose;
        std::memcpy(&moved, moves + r, sizeof moved);
        std::memcpy(&rose, rises + r, sizeof rose);
        for (int s = 0; s < S; ++s) {
            V later;
            if (r % 8 == 0) fetch(soon[s] + r);
            load(later, first + (s + 1) * m.rows + r);
            const V d = later - earlier;
            rose |= (Q)(d > zero) & (bit << s);
            moved |= (Q)((d > zero) | (d < zero)) & (bit << s);
            nan |= (Q)(d != d);
            earlier = later;
        }
        std::memcpy(moves + r, &moved, sizeof moved);
        std::memcpy(rises + r, &rose, sizeof rose);
    }
    bool nan_step = false;
    for (R_xlen_t i = 0; i < w; ++i) nan_step = nan_step || nan[i] != 0;
    for (R_xlen_t r = whole; r < n; ++r) {
        for (int s = 0; s < S; ++s) {
            const double d = first[(s + 1) * m.rows + r] - first[s * m.rows + r];
            rises[r] |= static_cast<std::uint64_t>(d > 0.0) * (bit << s);
            moves[r] |= static_cast<std::uint64_t>(d > 0.0 || d < 0.0) * (bit << s);
            nan_step = nan_step || d != d;
        }
    }
    return nan_step;
}

// Steps k .. k + count - 1 (count at most 64 - k % 64), four at a time and then one by one.
template <typename V, typename Q>
inline bool move_word_of(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n,
                         R_xlen_t count, std::uint64_t bit, std::uint64_t* moves,
                         std::uint64_t* rises) {
    bool nan_step = false;
    R_xlen_t s = 0;
    for (; s + 4 <= count; s += 4) {
        nan_step = move_steps_of<V, Q, 4>(m, k + s, r0, n, bit << s, moves, rises) || nan_step;
    }
    for (; s < count; ++s) {
        nan_step = move_steps_of<V, Q, 1>(m, k + s, r0, n, bit << s, moves, rises) || nan_step;
    }
    return nan_step;
}

// Sets the move and rise bits of steps k .. k + count - 1 of rows r0 .. r0 + n - 1 in their
// words (bit k % 64 of moves[r - r0] and rises[r - r0] for step k onwards, `bit` being step
// k's), and says whether any difference was NaN.
using MoveWord = bool (*)(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n,
                          R_xlen_t count, std::uint64_t bit, std::uint64_t* moves,
                          std::uint64_t* rises);

// The reference loop: one step at a time, asking for nothing ahead.
inline bool move_word_plain(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n,
                            R_xlen_t count, std::uint64_t bit, std::uint64_t* moves,
                            std::uint64_t* rises) {
    bool nan_step = false;
    for (R_xlen_t s = 0; s < count; ++s) {
        const double* earlier = m.data + (k + s) * m.rows + r0;
        const double* later = earlier + m.rows;
        for (R_xlen_t r = 0; r < n; ++r) {
            const double d = later[r] - earlier[r];
            rises[r] |= static_cast<std::uint64_t>(d > 0.0) * (bit << s);
            moves[r] |= static_cast<std::uint64_t>(d > 0.0 || d < 0.0) * (bit << s);
            nan_step = nan_step || d != d;
        }
    }
    return nan_step;
}

struct MoveWordFamily {
    using Fn = MoveWord;
    template <Isa P>
    static bool run(const MatrixView& m, R_xlen_t k, R_xlen_t r0, R_xlen_t n, R_xlen_t count,
                    std::uint64_t bit, std::uint64_t* moves, std::uint64_t* rises) {
        if constexpr (P == Isa::Plain) {
            return move_word_plain(m, k, r0, n, count, bit, moves, rises);
        } else {
            using Vectors = PathVectors<P>;
            return move_word_of<typename Vectors::V, typename Vectors::Q>(m, k, r0, n, count,
                                                                          bit, moves, rises);
        }
    }
};

}  // namespace

PackedDirections pack_directions(const MatrixView& m, Crew& crew) {
    static const RiseWord rise_word = chosen_entry<RiseWordFamily>();
    const R_xlen_t steps = m.cols > 0 ? m.cols - 1 : 0;
    PackedDirections packed;
    packed.words = (steps + 63) / 64;
    packed.rises = Scratch<std::uint64_t>(static_cast<std::size_t>(m.rows * packed.words));
    packed.has_na.assign(static_cast<std::size_t>(m.rows), 0);
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    const TaskRun run = crew.phase(ranges.tasks, ranges.decision, 0);
    // Each worker's words under construction, made here so that no worker allocates.
    Scratch<std::uint64_t> words(static_cast<std::size_t>(run.threads * ranges.per_task));
    auto work = [&](std::int64_t t, std::int64_t, int worker) {
        const R_xlen_t r0 = ranges.begin(t), r1 = std::min(m.rows, r0 + ranges.per_task);
        // One word of steps at a time: every row of the range builds its word in `word` while
        // the columns are read in order, contiguously.
        std::uint64_t* word = words.data() + worker * ranges.per_task;
        for (R_xlen_t w = 0; w < packed.words; ++w) {
            std::fill_n(word, r1 - r0, 0);
            const R_xlen_t k0 = w * 64, count = std::min(steps, k0 + 64) - k0;
            // Only a NaN difference can be an NA code; look for those rows alone.
            if (rise_word(m, k0, r0, r1 - r0, count, 1, word)) {
                for (R_xlen_t k = k0; k < k0 + count; ++k) {
                    const double* earlier = m.data + k * m.rows;
                    const double* later = earlier + m.rows;
                    for (R_xlen_t r = r0; r < r1; ++r) {
                        if (is_na_step(earlier[r], later[r])) packed.has_na[r] = 1;
                    }
                }
            }
            for (R_xlen_t r = r0; r < r1; ++r) packed.rises[r * packed.words + w] = word[r - r0];
        }
    };
    run_tasks(crew, run, work);
    return packed;
}

}  // namespace zelk

namespace zelk {

MovingDirections pack_moves(const MatrixView& m, Crew& crew) {
    static const MoveWord move_word = chosen_entry<MoveWordFamily>();
    const R_xlen_t steps = m.cols > 0 ? m.cols - 1 : 0;
    MovingDirections packed;
    packed.words = (steps + 63) / 64;
    const auto size = static_cast<std::size_t>(m.rows * packed.words);
    packed.moves = Scratch<std::uint64_t>(size);
    packed.rises = Scratch<std::uint64_t>(size);
    packed.moved.assign(static_cast<std::size_t>(m.rows), 0);
    const RowRanges ranges = cut_rows(m.rows, static_cast<double>(m.cols), crew);
    const TaskRun run = crew.phase(ranges.tasks, ranges.decision, 0);
    // Whether each task met a NaN difference: each writes only its own.
    std::vector<unsigned char> nan_in(static_cast<std::size_t>(ranges.tasks), 0);
    // Each worker's two words under construction, made here so that no worker allocates.
    Scratch<std::uint64_t> words(static_cast<std::size_t>(2 * ranges.per_task * run.threads));
    auto work = [&](std::int64_t t, std::int64_t, int worker) {
        const R_xlen_t r0 = ranges.begin(t), r1 = std::min(m.rows, r0 + ranges.per_task);
        // One word of steps at a time, as pack_directions.
        std::uint64_t* moves = words.data() + 2 * ranges.per_task * worker;
        std::uint64_t* rises = moves + ranges.per_task;
        for (R_xlen_t w = 0; w < packed.words; ++w) {
            std::fill_n(moves, r1 - r0, 0);
            std::fill_n(rises, r1 - r0, 0);
            const R_xlen_t k0 = w * 64, count = std::min(steps, k0 + 64) - k0;
            if (move_word(m, k0, r0, r1 - r0, count, 1, moves, rises)) nan_in[t] = 1;
            for (R_xlen_t r = r0; r < r1; ++r) {
                packed.moves[r * packed.words + w] = moves[r - r0];
                packed.rises[r * packed.words + w] = rises[r - r0];
                packed.moved[r] += __builtin_popcountll(moves[r - r0]);
            }
        }
    };
    run_tasks(crew, run, work);
    packed.nan_step = std::find(nan_in.begin(), nan_in.end(), 1) != nan_in.end();
    return packed;
}

}  // namespace zelk
