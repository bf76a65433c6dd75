#include "field/direction_bits.h"

#include <cstdint>

#include "field/isa.h"

#if ZELK_ISA_X86
#include <immintrin.h>
#endif

namespace zelk {

namespace {

inline void count_rows(const std::uint64_t* row,
                                                      const std::uint64_t* rows, R_xlen_t count,
                                                      R_xlen_t words, R_xlen_t* out) {
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* other = rows + j * words;
        R_xlen_t c = 0;
        for (R_xlen_t w = 0; w < words; ++w) c += __builtin_popcountll(row[w] ^ other[w]);
        out[j] = c;
    }
}

ZELK_PATH_PLAIN void count_plain(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                 R_xlen_t words, R_xlen_t* out) {
    count_rows(row, rows, count, words, out);
}

#if ZELK_ISA_X86
ZELK_PATH_POPCOUNT void count_popcnt(const std::uint64_t* row, const std::uint64_t* rows,
                                       R_xlen_t count, R_xlen_t words, R_xlen_t* out) {
    count_rows(row, rows, count, words, out);
}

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
ZELK_PATH_VECTOR_POPCOUNT void count_vector(const std::uint64_t* row,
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
#else
constexpr auto count_popcnt = count_plain;
constexpr auto count_vector = count_plain;
#endif

using CountRun = void (*)(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                          R_xlen_t words, R_xlen_t* out);

constexpr PopcountTable<CountRun> kCounts{count_plain, count_popcnt, count_vector};

}  // namespace

void count_differences(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                       R_xlen_t words, R_xlen_t* out) {
    static const CountRun run = for_chosen_popcount(kCounts);
    run(row, rows, count, words, out);
}

}  // namespace zelk
