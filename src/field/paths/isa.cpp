#include "field/paths/isa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zelk {

namespace {

constexpr Isa kPaths[] = {Isa::Plain, Isa::Baseline, Isa::Avx2, Isa::Avx512};

#if ZELK_ISA_X86
bool cpu_has(const char* feature) {
    __builtin_cpu_init();
    if (std::strcmp(feature, "sse2") == 0) return __builtin_cpu_supports("sse2") != 0;
    if (std::strcmp(feature, "avx2") == 0) return __builtin_cpu_supports("avx2") != 0;
    if (std::strcmp(feature, "avx512f") == 0) return __builtin_cpu_supports("avx512f") != 0;
    if (std::strcmp(feature, "popcnt") == 0) return __builtin_cpu_supports("popcnt") != 0;
    if (std::strcmp(feature, "avx512vpopcntdq") == 0) {
        return __builtin_cpu_supports("avx512vpopcntdq") != 0;
    }
    return false;
}
#endif

// The path ZELK_ISA names, or the top one when it names none (a mistyped value must not stop
// the library from working, so it is not an error).
Isa requested() {
    const char* value = std::getenv("ZELK_ISA");
    if (value == nullptr) return Isa::Avx512;
    const Isa* named = std::find_if(std::begin(kPaths), std::end(kPaths), [value](Isa path) {
        return std::strcmp(value, isa_name(path)) == 0;
    });
    return named == std::end(kPaths) ? Isa::Avx512 : *named;
}

// The highest path at or below both the request and the build's cap that the CPU runs.
Isa choose() {
    const Isa cap = static_cast<Isa>(ZELK_ISA_CAP);
    const Isa wanted = requested();
    const Isa top = wanted < cap ? wanted : cap;
    for (int level = static_cast<int>(top); level > 0; --level) {
        if (cpu_runs(static_cast<Isa>(level))) return static_cast<Isa>(level);
    }
    return Isa::Plain;
}

Popcount choose_popcount() {
    const Isa path = chosen_isa();
#if ZELK_ISA_X86
    if (path == Isa::Plain || !cpu_has("popcnt")) return Popcount::None;
    if (path == Isa::Avx512 && cpu_has("avx512vpopcntdq")) return Popcount::Vector;
    return Popcount::Scalar;
#elif ZELK_ISA_ARM64
    // cnt is in every arm64 CPU (field/paths/isa.h).
    return path == Isa::Plain ? Popcount::None : Popcount::Scalar;
#else
    // Elsewhere the compiler's bit count may be a library call, not an instruction.
    static_cast<void>(path);
    return Popcount::None;
#endif
}

}  // namespace

// Each level is tested on its own, so no path is given to a CPU on the strength of a higher one.
bool cpu_runs(Isa path) {
#if ZELK_ISA_X86
    switch (path) {
        case Isa::Plain:
            return true;
        case Isa::Baseline:
            return cpu_has("sse2");
        case Isa::Avx2:
            return cpu_has("avx2");
        case Isa::Avx512:
            return cpu_has("avx512f");
    }
    return false;
#else
    // Away from x86 the baseline is the only vector path: on arm64 its vectors are Advanced SIMD,
    // which every CPU there has; elsewhere they are what the compiler made of them for its
    // target, scalar operations at worst, with the same bits.
    return path == Isa::Plain || path == Isa::Baseline;
#endif
}

const char* isa_name(Isa isa) {
    switch (isa) {
        case Isa::Plain:
            return "plain";
        case Isa::Baseline:
            return "baseline";
        case Isa::Avx2:
            return "avx2";
        case Isa::Avx512:
            return "avx512";
    }
    return "plain";
}

const char* popcount_name(Popcount popcount) {
    switch (popcount) {
        case Popcount::None:
            return "none";
        case Popcount::Scalar:
            return "scalar";
        case Popcount::Vector:
            return "vector";
    }
    return "none";
}

Isa chosen_isa() {
    static const Isa chosen = choose();
    return chosen;
}

Popcount chosen_popcount() {
    static const Popcount chosen = choose_popcount();
    return chosen;
}

}  // namespace zelk
