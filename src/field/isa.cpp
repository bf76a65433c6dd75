#include "field/isa.h"

#ifndef ZELK_ISA_CAP
#define ZELK_ISA_CAP 2
#endif

namespace zelk {

namespace {

Isa detect() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (ZELK_ISA_CAP >= 2 && __builtin_cpu_supports("avx512f")) return Isa::Avx512;
    if (ZELK_ISA_CAP >= 1 && __builtin_cpu_supports("avx2")) return Isa::Avx2;
#endif
    return Isa::Sse2;
}

}  // namespace

Isa vector_isa() {
    static const Isa chosen = detect();
    return chosen;
}

}  // namespace zelk
