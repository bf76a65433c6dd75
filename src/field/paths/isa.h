// Which instruction-set path the field kernels take, and the one way a kernel family picks its
// function for it. Every path gives the same bits; they differ only in speed, and the slower
// ones are kept so that each can be run and compared.
//
//   plain     the plain reference loops, one pair or one row at a time
//   baseline  128-bit vectors written as generic vector code, one lane type for every platform
//             (field/paths/lanes.h): SSE2 on x86, Advanced SIMD (NEON) on arm64
//   avx2      256-bit vectors (x86)
//   avx512    512-bit vectors (x86, AVX-512F)
//
// The path is chosen once, when a kernel first needs it: the highest one the CPU supports, no
// higher than the build's cap -DZELK_ISA_CAP=N (0 plain, 1 baseline, 2 avx2, 3 avx512; default
// 3), and no higher than the environment variable ZELK_ISA names (plain, baseline, avx2 or
// avx512), when it names one; unset, empty or anything else leaves the choice to the CPU and the
// cap. Every vector family follows the one choice: the cross-sum tiles, the row sums and
// variances, the explained-variance terms, the packing of direction codes. The agreement counts
// follow it too, with the popcount the CPU has on top: none on the plain path, the scalar
// popcount instruction on the others where the CPU has it (x86's popcnt, arm64's cnt), and on
// the avx512 path eight words at a time where the CPU also has AVX512_VPOPCNTDQ.
//
// A family of kernels writes its body once and gets one entry function per path from
// field/paths/entries.h; which paths a platform builds is said here alone (built_path,
// built_popcount), with the attribute each path's code is compiled under.
#ifndef ZELK_FIELD_ISA_H
#define ZELK_FIELD_ISA_H

// The platform tests: x86 (32 or 64 bits) has the wide paths and the CPU feature tests; arm64
// (AArch64) has the baseline's vectors and a popcount in every CPU, since its base instruction
// set includes Advanced SIMD, which the compiler then assumes (__ARM_NEON).
#if defined(__x86_64__) || defined(__i386__)
#define ZELK_ISA_X86 1
#else
#define ZELK_ISA_X86 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define ZELK_ISA_ARM64 1
#else
#define ZELK_ISA_ARM64 0
#endif

#ifndef ZELK_ISA_CAP
#define ZELK_ISA_CAP 3
#endif
#if ZELK_ISA_CAP < 0 || ZELK_ISA_CAP > 3
#error "ZELK_ISA_CAP must be 0 (plain), 1 (baseline), 2 (avx2) or 3 (avx512)"
#endif

// What each path's functions are compiled for. The baseline's target is a no-op on x86-64 and
// gives 32-bit builds (which may start below SSE2) the 128-bit vector instructions; only a CPU
// that has them is given that path.
//
// The agreement counts without a popcount (ZELK_PATH_NO_POPCOUNT, and ZELK_NO_POPCOUNT on their
// shared bodies, so that every entry function may inline them) are built for a target without
// the instruction. On x86 the default target has none. On arm64 the compiler would put cnt in
// line there too, so those functions leave out Advanced SIMD (floating point stays): the bit
// count is then the compiler's fallback, as on x86 without popcnt (a call to libgcc's routine
// with GCC, shifts and masks in line with clang), and the other entries inline the same body
// into code that has cnt.
#if ZELK_ISA_X86
#define ZELK_PATH_PLAIN __attribute__((flatten))
#define ZELK_PATH_BASELINE __attribute__((target("sse2"), flatten))
#define ZELK_PATH_AVX2 __attribute__((target("avx2"), flatten))
#define ZELK_PATH_AVX512 __attribute__((target("avx512f"), flatten))
#define ZELK_PATH_POPCOUNT __attribute__((target("popcnt"), flatten))
#define ZELK_PATH_VECTOR_POPCOUNT __attribute__((target("avx512f,avx512vpopcntdq,popcnt"), flatten))
#define ZELK_NO_POPCOUNT
#else
// Away from x86 the default target serves every path: on arm64 it has the baseline's vectors and
// cnt; elsewhere the baseline is the vector code as the compiler lowers it for its target.
#define ZELK_PATH_PLAIN __attribute__((flatten))
#define ZELK_PATH_BASELINE __attribute__((flatten))
#define ZELK_PATH_POPCOUNT __attribute__((flatten))
#if ZELK_ISA_ARM64 && defined(__clang__)
#define ZELK_NO_POPCOUNT __attribute__((target("no-neon")))
#elif ZELK_ISA_ARM64
#define ZELK_NO_POPCOUNT __attribute__((target("+nosimd")))
#else
#define ZELK_NO_POPCOUNT
#endif
#endif
#define ZELK_PATH_NO_POPCOUNT ZELK_NO_POPCOUNT __attribute__((flatten))

namespace zelk {

enum class Isa { Plain = 0, Baseline = 1, Avx2 = 2, Avx512 = 3 };

// How the agreement counts count bits: without the popcount instruction in line (the
// compiler's fallback), by the instruction, or by AVX-512's popcount of eight words at once.
enum class Popcount { None = 0, Scalar = 1, Vector = 2 };

// The path in use (chosen on the first call, as above), and its popcount.
Isa chosen_isa();
Popcount chosen_popcount();

// Whether this CPU could run `path` (whatever the cap and ZELK_ISA say).
bool cpu_runs(Isa path);

// "plain", "baseline", "avx2" or "avx512": the names ZELK_ISA takes; "none", "scalar" or
// "vector".
const char* isa_name(Isa isa);
const char* popcount_name(Popcount popcount);

// The path whose code serves `path` on this platform: itself on x86; elsewhere the baseline
// serves avx2 and avx512 (which are never chosen there, cpu_runs) and their code is not built.
constexpr Isa built_path(Isa path) {
    return ZELK_ISA_X86 || path <= Isa::Baseline ? path : Isa::Baseline;
}

// The popcount whose code serves `popcount`: the vector popcount is AVX-512's, built on x86
// alone; elsewhere the scalar one serves it (it is never chosen there).
constexpr Popcount built_popcount(Popcount popcount) {
    return ZELK_ISA_X86 || popcount != Popcount::Vector ? popcount : Popcount::Scalar;
}

}  // namespace zelk

#endif
