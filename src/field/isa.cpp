#include "field/isa.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zelk {

namespace {

constexpr Isa kPaths[] = {Isa::Plain, Isa::Baseline, Isa::Avx2, Isa::Avx512};

// Whether this CPU has the instructions of `path`. Each level is tested on its own, so no
// path is given to a CPU on the strength of a higher one.
bool cpu_runs(Isa path) {
#if ZELK_ISA_X86
    __builtin_cpu_init();
    switch (path) {
        case Isa::Plain:
            return true;
        case Isa::Baseline:
            return __builtin_cpu_supports("sse2") != 0;
        case Isa::Avx2:
            return __builtin_cpu_supports("avx2") != 0;
        case Isa::Avx512:
            return __builtin_cpu_supports("avx512f") != 0;
    }
    return false;
#else
    return path <= Isa::Baseline;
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

bool vector_popcount_allowed() {
#if ZELK_ISA_X86
    static const bool allowed = [] {
        if (chosen_isa() != Isa::Avx512) return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512vpopcntdq") != 0 &&
               __builtin_cpu_supports("popcnt") != 0;
    }();
    return allowed;
#else
    return false;
#endif
}

}  // namespace zelk
