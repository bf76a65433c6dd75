// Two ways to evaluate the same IEEE operations.
//
// The operations and their order never differ; what may differ is which NaN comes out when both
// operands of an addition or a multiplication are NaN. x86-64 keeps the left operand's, and that
// decides whether R reads the result as NA or NaN. A compiler may swap the operands of these
// commutative operations (clang does), so kernels whose NaN results R can see compute with
// `Plain` and, only when a result came out NaN, again with `LeftNaN`, which returns the left
// operand's NaN by test rather than by luck. Both give the same numbers; `LeftNaN` also fixes
// the NaN. Subtraction and division are not commutative, so their order is never changed.
#ifndef ZELK_COMMON_ARITH_H
#define ZELK_COMMON_ARITH_H

#include "common/ieee.h"

namespace zelk {

struct Plain {
    static double add(double a, double b) { return a + b; }
    static double mul(double a, double b) { return a * b; }
};

struct LeftNaN {
    // a + 0.0 quiets a NaN and keeps its payload, as the operation itself would; it cannot be
    // folded away (it turns -0 into +0).
    static double add(double a, double b) { return a != a ? a + 0.0 : a + b; }
    static double mul(double a, double b) { return a != a ? a + 0.0 : a * b; }
};

}  // namespace zelk

#endif
