#include "field/row_flags.h"

#include "common/scratch.h"
#include "field/kernels/centred_rows.h"

namespace zelk {

RowFlags row_flags(const MatrixView& m, const RunSettings& settings) {
    // What the pass holds per row: three doubles and two flags of the row pass, the two flags
    // handed back, and the caller's integer code.
    const double n = static_cast<double>(m.rows);
    if (settings.memory != nullptr) settings.memory->check(MemoryNeed{n * (3 * 8 + 4 + 4), n});
    Crew crew(settings, nullptr);
    CentredRows rows = centred_rows(m, false, crew);
    return RowFlags{std::vector<char>(rows.missing.begin(), rows.missing.end()),
                    std::vector<char>(rows.constant.begin(), rows.constant.end())};
}

}  // namespace zelk
