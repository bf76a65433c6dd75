#include "field/isa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zelk {

namespace {

constexpr Isa kPaths[] = {Isa::Plain, Isa::Baseline, Isa::Avx2, Isa::Avx512};

// The highest path this CPU runs, within the build's cap. Each x86 level is tested on its own,
// from the top, so a CPU is never given a path whose instructions it lacks.
Isa best_supported() {
    const Isa cap = static_cast<Isa>(ZELK_ISA_CAP);
#if ZELK_ISA_X86
    __builtin_cpu_init();
    if (cap >= Isa::Avx512 && __builtin_cpu_supports("avx512f")) return Isa::Avx512;
    if (cap >= Isa::Avx2 && __builtin_cpu_supports("avx2")) return Isa::Avx2;
    if (cap >= Isa::Baseline && __builtin_cpu_supports("sse2")) return Isa::Baseline;
    return Isa::Plain;
#else
    return cap >= Isa::Baseline ? Isa::Baseline : Isa::Plain;
#endif
}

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

Isa choose() {
    const Isa best = best_supported();
    const Isa wanted = requested();
    return wanted < best ? wanted : best;
}

}  // namespace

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

Isa chosen_isa() {
    static const Isa chosen = choose();
    return chosen;
}

bool popcount_allowed() {
#if ZELK_ISA_X86
    static const bool allowed = [] {
        if (chosen_isa() == Isa::Plain) return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return allowed;
#else
    return false;
#endif
}

}  // namespace zelk
