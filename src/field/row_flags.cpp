#include "field/row_flags.h"

#include "field/kernels/centred_rows.h"

namespace zelk {

RowFlags row_flags(const MatrixView& m, const RunSettings& settings) {
    Crew crew(settings, nullptr);
    CentredRows rows = centred_rows(m, false, crew);
    return RowFlags{std::vector<char>(rows.missing.begin(), rows.missing.end()),
                    std::vector<char>(rows.constant.begin(), rows.constant.end())};
}

}  // namespace zelk
