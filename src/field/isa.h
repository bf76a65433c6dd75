// Which vector instruction set the field kernels use: the widest the CPU offers, capped at
// build time by ZELK_ISA_CAP (0 baseline SSE2, 1 AVX2, 2 AVX-512; default 2) so that the tests
// can be run against every path. Every path gives the same bits.
#ifndef ZELK_FIELD_ISA_H
#define ZELK_FIELD_ISA_H

namespace zelk {

enum class Isa { Sse2 = 0, Avx2 = 1, Avx512 = 2 };

Isa vector_isa();

}  // namespace zelk

#endif
