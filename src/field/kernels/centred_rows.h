// Each row's own centred statistics, for the centred arithmetic (field/door.h's Arithmetic):
// for every row of a matrix, from its values in column order,
//
//   s = sum of x[k] from 0, mean = s / m, d[k] = x[k] - mean, q = sum of d[k] * d[k] from 0
//
// each sum the left operand of its additions (s = s + x[k]), each product rounded before it is
// added: the means and sums of deviations of tools/centred-order.md's section 2 for a pair whose
// observations are all m columns. The deviations go to a buffer laid out as a column-major
// matrix, so that a pair's cross sum of deviations is the tiled dot product of two of its rows
// (field/kernels/cross_sums.h), in the same order as the pair-by-pair loop.
//
// Beside them, per row: whether a value is missing (NA or NaN), and whether its values are all
// equal (tested with ==, not by q: the mean of 365 copies of 0.1 is not 0.1, so q of that row is
// a small residue). With deviations, "all equal" is over all m values (a row with a missing value
// has it unset or set, as it comes: such a row has no pair over all columns); without, over the
// present values (a row with none is not "all equal": it is missing), beside their largest
// magnitude (for the pairwise kernels' test of a row constant at a pair's observations,
// field/bodies/centred_values.h). A row's numbers never depend on which rows are formed with it.
#ifndef ZELK_FIELD_CENTRED_ROWS_H
#define ZELK_FIELD_CENTRED_ROWS_H

#include <vector>

#include "common/rows.h"
#include "common/scratch.h"
#include "common/workers.h"

namespace zelk {

struct CentredRows {
    Scratch<double> deviations;          // as the matrix: row r's d[k] at r + k * rows (if asked)
    std::vector<double> squares;         // q
    std::vector<double> mean;            // s / m
    std::vector<double> largest;         // without deviations: max |x[k]| over the present values
    std::vector<unsigned char> missing;  // some value is NA or NaN
    std::vector<unsigned char> constant; // the values are all equal (above)
    MatrixView view(R_xlen_t cols) const {
        return MatrixView{deviations.data(), static_cast<R_xlen_t>(mean.size()), cols};
    }
};

// Every row of m, cut into tasks. With `deviations` false only the flags and the magnitudes are
// formed (the pairwise kernels form their own means).
CentredRows centred_rows(const MatrixView& m, bool deviations, Crew& crew);

// Where centre_rows writes rows r0 .. r0 + n - 1 of a matrix: row a's deviation k at
// deviations[a + k * ld], its q, mean and flags at [a]. With `present_constant`, also whether
// the row's present values are all equal (centred_rows' flag without deviations, for a row
// with a missing value too), formed in the same sweep, for a caller that reports the rows.
struct CentredRun {
    double* deviations;
    R_xlen_t ld;
    double* squares;
    double* mean;
    unsigned char* missing;
    unsigned char* constant;
    unsigned char* present_constant = nullptr;
};

// The deviations and their flags of rows r0 .. r0 + n - 1 of m, on the caller's thread, into
// memory it owns (a worker's, for rows it is about to read anyway).
void centre_rows(const MatrixView& m, R_xlen_t r0, R_xlen_t n, const CentredRun& out);

}  // namespace zelk

#endif
