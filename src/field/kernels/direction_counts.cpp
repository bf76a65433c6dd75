#include "field/kernels/direction_bits.h"

#include <cstdint>

#include "common/na.h"
#include "field/paths/entries.h"
#include "field/paths/lanes.h"

#if ZELK_ISA_X86
#include <immintrin.h>
#endif

namespace zelk {

namespace {

ZELK_NO_POPCOUNT inline void count_rows(const std::uint64_t* row, const std::uint64_t* rows,
                                        R_xlen_t count, R_xlen_t words, R_xlen_t* out) {
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* other = rows + j * words;
        R_xlen_t c = 0;
        for (R_xlen_t w = 0; w < words; ++w) c += __builtin_popcountll(row[w] ^ other[w]);
        out[j] = c;
    }
}



ZELK_NO_POPCOUNT inline void shared_agreements(const std::uint64_t* row_rises,
                                               const std::uint64_t* row_valid,
                                               const std::uint64_t* rises,
                                               const std::uint64_t* valid, R_xlen_t count,
                                               R_xlen_t words, double* out) {
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* rj = rises + j * words;
        const std::uint64_t* vj = valid + j * words;
        R_xlen_t agree = 0, steps = 0;
        for (R_xlen_t w = 0; w < words; ++w) {
            const std::uint64_t both = row_valid[w] & vj[w];
            agree += __builtin_popcountll(~(row_rises[w] ^ rj[w]) & both);
            steps += __builtin_popcountll(both);
        }
        out[j] = steps > 0 ? static_cast<double>(agree) / static_cast<double>(steps) : 0.0;
    }
}

// The field analysis's counts of `row` against each of `count` rows (count_direction_steps).
// Where one of the two moves at every step (its moves' count is `all`), the counted steps are
// the other's moves, whose number is known: one popcount a word instead of two. The counts are
// whole numbers either way, the same whichever way they are taken.
ZELK_NO_POPCOUNT inline void direction_steps(const std::uint64_t* row_moves,
                                             const std::uint64_t* row_rises, R_xlen_t row_moved,
                                             const std::uint64_t* moves,
                                             const std::uint64_t* rises, const R_xlen_t* moved,
                                             R_xlen_t all, R_xlen_t count, R_xlen_t words,
                                             double* same, double* counted) {
    const bool row_everywhere = row_moved == all;
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* mj = moves + j * words;
        const std::uint64_t* rj = rises + j * words;
        R_xlen_t c = 0, a = 0;
        if (row_everywhere || moved[j] == all) {
            const std::uint64_t* both = row_everywhere ? mj : row_moves;
            c = row_everywhere ? moved[j] : row_moved;
            for (R_xlen_t w = 0; w < words; ++w) {
                a += __builtin_popcountll(both[w] & ~(row_rises[w] ^ rj[w]));
            }
        } else {
            for (R_xlen_t w = 0; w < words; ++w) {
                const std::uint64_t both = row_moves[w] & mj[w];
                c += __builtin_popcountll(both);
                a += __builtin_popcountll(both & ~(row_rises[w] ^ rj[w]));
            }
        }
        same[j] = static_cast<double>(a);
        counted[j] = static_cast<double>(c);
    }
}

using DirectionRun = void (*)(const std::uint64_t* row_moves, const std::uint64_t* row_rises,
                              R_xlen_t row_moved, const std::uint64_t* moves,
                              const std::uint64_t* rises, const R_xlen_t* moved, R_xlen_t all,
                              R_xlen_t count, R_xlen_t words, double* same, double* counted);

// One body for every popcount, as presence's shared counts: the bit count is the compiler's
// fallback, the instruction, or what the vector popcount's target makes of the loop.
struct DirectionFamily {
    using Fn = DirectionRun;
    template <Popcount C>
    static void run(const std::uint64_t* row_moves, const std::uint64_t* row_rises,
                    R_xlen_t row_moved, const std::uint64_t* moves, const std::uint64_t* rises,
                    const R_xlen_t* moved, R_xlen_t all, R_xlen_t count, R_xlen_t words,
                    double* same, double* counted) {
        direction_steps(row_moves, row_rises, row_moved, moves, rises, moved, all, count, words,
                        same, counted);
    }
};

// The shares same / counted, lane by lane on the vector paths (each lane one IEEE division,
// the scalar one's), R's NA where counted is 0: the lanes of 0 / 0 are replaced whole.
using ShareRun = void (*)(double* same, const double* counted, R_xlen_t count);

inline void shares_plain(double* same, const double* counted, R_xlen_t count) {
    for (R_xlen_t j = 0; j < count; ++j) {
        same[j] = counted[j] > 0.0 ? same[j] / counted[j] : na_real();
    }
}

template <typename V, typename Q>
inline void shares_of(double* same, const double* counted, R_xlen_t count) {
    constexpr R_xlen_t w = lanes_of<V>;
    const R_xlen_t whole = count - count % w;
    const V zero{};
    V na;
    splat(na, na_real());
    for (R_xlen_t j = 0; j < whole; j += w) {
        V a, c;
        load(a, same + j);
        load(c, counted + j);
        const Q some = (Q)(c > zero);
        const V share = a / c;
        store(same + j, (V)((some & (Q)share) | (~some & (Q)na)));
    }
    shares_plain(same + whole, counted + whole, count - whole);
}

struct ShareFamily {
    using Fn = ShareRun;
    template <Isa P>
    static void run(double* same, const double* counted, R_xlen_t count) {
        if constexpr (P == Isa::Plain) {
            shares_plain(same, counted, count);
        } else {
            using Vectors = PathVectors<P>;
            shares_of<typename Vectors::V, typename Vectors::Q>(same, counted, count);
        }
    }
};

using SharedRun = void (*)(const std::uint64_t* row_rises, const std::uint64_t* row_valid,
                           const std::uint64_t* rises, const std::uint64_t* valid,
                           R_xlen_t count, R_xlen_t words, double* out);

using CountRun = void (*)(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                          R_xlen_t words, R_xlen_t* out);

// One body for the popcounts without vectors (the compiler's fallback, the instruction); the
// vector popcount has its own, below.
struct CountFamily {
    using Fn = CountRun;
    template <Popcount C>
    static void run(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                    R_xlen_t words, R_xlen_t* out) {
        count_rows(row, rows, count, words, out);
    }
};

struct SharedFamily {
    using Fn = SharedRun;
    template <Popcount C>
    static void run(const std::uint64_t* row_rises, const std::uint64_t* row_valid,
                    const std::uint64_t* rises, const std::uint64_t* valid, R_xlen_t count,
                    R_xlen_t words, double* out) {
        shared_agreements(row_rises, row_valid, rises, valid, count, words, out);
    }
};

// The vector popcount is AVX-512's, built on x86 alone (field/paths/isa.h's built_popcount):
// its bodies, and the families' entries for it.
#if ZELK_ISA_X86

// The lanes of a and b (b's numbered 8 to 15) that `lanes` names, in its order. (A permute, not
// unpack and lane shuffles, whose intrinsics make GCC 12 warn of uninitialised values.)
ZELK_PATH_VECTOR_POPCOUNT inline __m512i pick(__m512i a, __m512i b, __m512i lanes) {
    return _mm512_permutex2var_epi64(a, lanes, b);
}

ZELK_PATH_VECTOR_POPCOUNT inline __m512i add_pairs(__m512i a, __m512i b, __m512i first,
                                                     __m512i second) {
    return pick(a, b, first) + pick(a, b, second);
}

ZELK_PATH_VECTOR_POPCOUNT inline __m512i row_totals(const __m512i* c) {
    // Neighbouring lanes of two rows, added: each pair of lanes then holds a part of both.
    const __m512i even = _mm512_setr_epi64(0, 8, 2, 10, 4, 12, 6, 14);
    const __m512i odd = _mm512_setr_epi64(1, 9, 3, 11, 5, 13, 7, 15);
    // Pairs of lanes, added in pairs: first four lanes of parts, then eight.
    const __m512i low = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);
    const __m512i high = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);
    const __m512i p0 = add_pairs(c[0], c[1], even, odd);
    const __m512i p1 = add_pairs(c[2], c[3], even, odd);
    const __m512i p2 = add_pairs(c[4], c[5], even, odd);
    const __m512i p3 = add_pairs(c[6], c[7], even, odd);
    const __m512i q0 = add_pairs(p0, p1, low, high);
    const __m512i q1 = add_pairs(p2, p3, low, high);
    return add_pairs(q0, q1, low, high);
}

// Eight rows at a time: each row's words go eight to a vector, XORed with the row's and counted
// lane by lane; the eight rows' lane counts are then added up side by side, so that their eight
// totals land in one vector, in row order. The counts are whole numbers, so the order in which
// they are added does not matter.
ZELK_PATH_VECTOR_POPCOUNT inline void count_vector(const std::uint64_t* row,
                                              const std::uint64_t* rows, R_xlen_t count,
                                              R_xlen_t words, R_xlen_t* out) {
    static_assert(sizeof(R_xlen_t) == sizeof(long long), "counts are stored as 64-bit lanes");
    const R_xlen_t whole = words - words % 8;
    // The last words of a row that fill no whole vector; masked-off words are not read.
    const __mmask8 tail = static_cast<__mmask8>((1u << (words % 8)) - 1u);
    R_xlen_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const std::uint64_t* other = rows + j * words;
        // The loops over b are unrolled, so that the eight sums stay in registers.
        __m512i c[8] = {};
        for (R_xlen_t w = 0; w < whole; w += 8) {
            const __m512i x = _mm512_loadu_si512(row + w);
#pragma GCC unroll 8
            for (int b = 0; b < 8; ++b) {
                const __m512i y = _mm512_loadu_si512(other + b * words + w);
                c[b] += _mm512_popcnt_epi64(x ^ y);
            }
        }
        if (tail != 0) {
            const __m512i x = _mm512_maskz_loadu_epi64(tail, row + whole);
#pragma GCC unroll 8
            for (int b = 0; b < 8; ++b) {
                const __m512i y = _mm512_maskz_loadu_epi64(tail, other + b * words + whole);
                c[b] += _mm512_popcnt_epi64(x ^ y);
            }
        }
        _mm512_storeu_si512(out + j, row_totals(c));
    }
    count_rows(row, rows + j * words, count - j, words, out + j);
}

// Whole numbers below 2^52 as doubles, exactly: 2^52 + n has n in its fraction's low bits, and
// taking 2^52 away again is exact. (AVX-512F alone has no 64-bit integer conversion.)
ZELK_PATH_VECTOR_POPCOUNT inline __m512d whole_as_double(__m512i n) {
    const __m512i two52 = _mm512_set1_epi64(0x4330000000000000LL);
    return _mm512_castsi512_pd(n | two52) - _mm512_castsi512_pd(two52);
}

// Eight rows at a time, as count_vector: the agreeing and the shared steps of each row counted
// lane by lane, the eight rows' totals gathered into one vector each, and the eight shares
// divided side by side (each lane one IEEE division, the scalar loop's).
ZELK_PATH_VECTOR_POPCOUNT inline void shared_vector(const std::uint64_t* row_rises,
                                             const std::uint64_t* row_valid,
                                             const std::uint64_t* rises,
                                             const std::uint64_t* valid, R_xlen_t count,
                                             R_xlen_t words, double* out) {
    const R_xlen_t whole = words - words % 8;
    const __mmask8 tail = static_cast<__mmask8>((1u << (words % 8)) - 1u);
    R_xlen_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const std::uint64_t* rj = rises + j * words;
        const std::uint64_t* vj = valid + j * words;
        __m512i agree[8] = {}, steps[8] = {};
        // Whole vectors of words, then the last few (the masked-off words are not read).
        for (R_xlen_t w = 0; w < words; w += 8) {
            const __mmask8 lanes = w < whole ? static_cast<__mmask8>(0xFF) : tail;
            const __m512i x = _mm512_maskz_loadu_epi64(lanes, row_rises + w);
            const __m512i vx = _mm512_maskz_loadu_epi64(lanes, row_valid + w);
#pragma GCC unroll 8
            for (int b = 0; b < 8; ++b) {
                const __m512i y = _mm512_maskz_loadu_epi64(lanes, rj + b * words + w);
                const __m512i both = vx & _mm512_maskz_loadu_epi64(lanes, vj + b * words + w);
                agree[b] += _mm512_popcnt_epi64(~(x ^ y) & both);
                steps[b] += _mm512_popcnt_epi64(both);
            }
        }
        const __m512i n = row_totals(steps);
        const __m512d share = _mm512_div_pd(whole_as_double(row_totals(agree)),
                                            whole_as_double(n));
        // No shared step: 0, not 0 / 0.
        const __mmask8 judged = _mm512_cmpneq_epi64_mask(n, _mm512_setzero_si512());
        _mm512_storeu_pd(out + j, _mm512_maskz_mov_pd(judged, share));
    }
    shared_agreements(row_rises, row_valid, rises + j * words, valid + j * words, count - j,
                      words, out + j);
}

template <>
inline void CountFamily::run<Popcount::Vector>(const std::uint64_t* row,
                                               const std::uint64_t* rows, R_xlen_t count,
                                               R_xlen_t words, R_xlen_t* out) {
    count_vector(row, rows, count, words, out);
}

template <>
inline void SharedFamily::run<Popcount::Vector>(const std::uint64_t* row_rises,
                                                const std::uint64_t* row_valid,
                                                const std::uint64_t* rises,
                                                const std::uint64_t* valid, R_xlen_t count,
                                                R_xlen_t words, double* out) {
    shared_vector(row_rises, row_valid, rises, valid, count, words, out);
}
#endif

}  // namespace

void count_differences(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                       R_xlen_t words, R_xlen_t* out) {
    static const CountRun run = chosen_entry_by_popcount<CountFamily>();
    run(row, rows, count, words, out);
}

void count_shared_agreements(const std::uint64_t* row_rises, const std::uint64_t* row_valid,
                             const std::uint64_t* rises, const std::uint64_t* valid,
                             R_xlen_t count, R_xlen_t words, double* out) {
    static const SharedRun run = chosen_entry_by_popcount<SharedFamily>();
    run(row_rises, row_valid, rises, valid, count, words, out);
}

void count_direction_steps(const std::uint64_t* row_moves, const std::uint64_t* row_rises,
                           R_xlen_t row_moved, const std::uint64_t* moves,
                           const std::uint64_t* rises, const R_xlen_t* moved, R_xlen_t all,
                           R_xlen_t count, R_xlen_t words, double* same, double* counted) {
    static const DirectionRun run = chosen_entry_by_popcount<DirectionFamily>();
    run(row_moves, row_rises, row_moved, moves, rises, moved, all, count, words, same, counted);
}

void direction_shares(double* same, const double* counted, R_xlen_t count) {
    static const ShareRun run = chosen_entry<ShareFamily>();
    run(same, counted, count);
}

}  // namespace zelk
