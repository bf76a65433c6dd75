#include "field/direction_bits.h"

#include "common/na.h"
#include "series/direction.h"

namespace zelk {

PackedDirections pack_directions(const MatrixView& m) {
    const R_xlen_t steps = m.cols > 0 ? m.cols - 1 : 0;
    PackedDirections packed;
    packed.words = (steps + 63) / 64;
    packed.rises.assign(static_cast<std::size_t>(m.rows * packed.words), 0);
    packed.has_na.assign(static_cast<std::size_t>(m.rows), 0);
    // Column by column, so the storage is read in order.
    for (R_xlen_t k = 0; k < steps; ++k) {
        const double* earlier = m.data + k * m.rows;
        const double* later = earlier + m.rows;
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        std::uint64_t* word = packed.rises.data() + k / 64;
        for (R_xlen_t r = 0; r < m.rows; ++r) {
            const double code = direction_code(earlier[r], later[r]);
            if (code > 0.0) {
                word[r * packed.words] |= bit;
            } else if (code != -1.0) {
                packed.has_na[r] = 1;
            }
        }
    }
    return packed;
}

namespace {

__attribute__((always_inline)) inline void count_rows(const std::uint64_t* row,
                                                      const std::uint64_t* rows, R_xlen_t count,
                                                      R_xlen_t words, R_xlen_t* out) {
    for (R_xlen_t j = 0; j < count; ++j) {
        const std::uint64_t* other = rows + j * words;
        R_xlen_t c = 0;
        for (R_xlen_t w = 0; w < words; ++w) c += __builtin_popcountll(row[w] ^ other[w]);
        out[j] = c;
    }
}

void count_plain(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                 R_xlen_t words, R_xlen_t* out) {
    count_rows(row, rows, count, words, out);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) void count_popcnt(const std::uint64_t* row,
                                                     const std::uint64_t* rows, R_xlen_t count,
                                                     R_xlen_t words, R_xlen_t* out) {
    count_rows(row, rows, count, words, out);
}
#endif

using CountRun = void (*)(const std::uint64_t*, const std::uint64_t*, R_xlen_t, R_xlen_t,
                          R_xlen_t*);

CountRun choose_count() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt")) return count_popcnt;
#endif
    return count_plain;
}

}  // namespace

void count_differences(const std::uint64_t* row, const std::uint64_t* rows, R_xlen_t count,
                       R_xlen_t words, R_xlen_t* out) {
    static const CountRun run = choose_count();
    run(row, rows, count, words, out);
}

}  // namespace zelk
