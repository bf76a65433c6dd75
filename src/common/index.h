// The library's index type: a signed count of elements, rows or columns, and an offset into a
// matrix, formed in 64 bits where R has long vectors, so that a field of more than 2^31 - 1
// elements is indexed correctly instead of through an overflowed int.
//
// It is std::ptrdiff_t, which is what R's R_xlen_t is on every platform (ptrdiff_t with long
// vectors, int on a 32-bit platform, where ptrdiff_t is int too); common/rows.h, which sees
// both, checks that they are the same type, so plain C++ code (field/, series/) written with
// Index and code that still says R_xlen_t pass their indices to each other unchanged.
#ifndef ZELK_COMMON_INDEX_H
#define ZELK_COMMON_INDEX_H

#include <cstddef>

namespace zelk {

using Index = std::ptrdiff_t;

}  // namespace zelk

#endif
