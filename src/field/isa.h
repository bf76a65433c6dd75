// Which instruction-set path the field kernels take. Every path gives the same bits; they differ
// only in speed, and the slower ones are kept so that each can be run and compared.
//
//   plain     the plain reference kernels: plain_block for the cross sums, count_plain for the
//             agreement counts, the scalar loop for the explained-variance terms
//   baseline  128-bit vectors written as generic vector code (SSE2 on x86); away from x86 the
//             terms take the scalar loop here, since their vector square root is SSE2's
//   avx2      256-bit vectors (x86)
//   avx512    512-bit vectors (x86, AVX-512F)
//
// The path is chosen once, when a kernel first needs it: the highest one the CPU supports, no
// higher than the build's cap -DZELK_ISA_CAP=N (0 plain, 1 baseline, 2 avx2, 3 avx512; default
// 3), and no higher than the environment variable ZELK_ISA names (plain, baseline, avx2 or
// avx512), when it names one; unset, empty or anything else leaves the choice to the CPU and the
// cap. The cross-sum tiles, the terms and the agreement counts all follow the one choice; the
// counts use the x86 popcount instruction on every path but plain, where the CPU has it, and on
// the avx512 path eight words at a time where the CPU also has AVX512_VPOPCNTDQ.
#ifndef ZELK_FIELD_ISA_H
#define ZELK_FIELD_ISA_H

// The one platform test: x86 (32 or 64 bits) has the wide paths and the CPU feature tests.
#if defined(__x86_64__) || defined(__i386__)
#define ZELK_ISA_X86 1
#else
#define ZELK_ISA_X86 0
#endif

#ifndef ZELK_ISA_CAP
#define ZELK_ISA_CAP 3
#endif
#if ZELK_ISA_CAP < 0 || ZELK_ISA_CAP > 3
#error "ZELK_ISA_CAP must be 0 (plain), 1 (baseline), 2 (avx2) or 3 (avx512)"
#endif

// What each x86 path compiles its functions for. The baseline's is a no-op on x86-64 and gives
// 32-bit builds (which may start below SSE2) the 128-bit vector instructions; only a CPU that has
// them is given that path.
#if ZELK_ISA_X86
#define ZELK_TARGET_BASELINE __attribute__((target("sse2")))
#define ZELK_TARGET_AVX2 __attribute__((target("avx2")))
#define ZELK_TARGET_AVX512 __attribute__((target("avx512f")))
#define ZELK_TARGET_POPCOUNT __attribute__((target("popcnt")))
#define ZELK_TARGET_VECTOR_POPCOUNT __attribute__((target("avx512f,avx512vpopcntdq,popcnt")))
#else
#define ZELK_TARGET_BASELINE
#endif

namespace zelk {

enum class Isa { Plain = 0, Baseline = 1, Avx2 = 2, Avx512 = 3 };

// The path in use (chosen on the first call, as above).
Isa chosen_isa();

// "plain", "baseline", "avx2" or "avx512": the names ZELK_ISA takes.
const char* isa_name(Isa isa);

// Whether the agreement counts may use the popcount instruction: the path is not plain and the
// CPU has it.
bool popcount_allowed();

// Whether the agreement counts may use AVX-512's popcount of eight words at once: the path is
// avx512 and the CPU has AVX512_VPOPCNTDQ (and popcount for the last rows).
bool vector_popcount_allowed();

}  // namespace zelk

#endif
