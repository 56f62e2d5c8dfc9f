#include "fast_band_solve.h"

#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The substitutions; Lower and Upper are the bandwidths when known at compile
// time (0: read from lower and storedUpper), so that the loops over a column's
// entries unroll. Every entry is used in the same order either way.
template <int Lower, int Upper>
void substitute(sunrealtype* const* cols, sunindextype n, sunindextype storedUpper, sunindextype lower,
                const sunindextype* pivots, sunrealtype* b) {
  const sunindextype ml = Lower > 0 ? Lower : lower;
  const sunindextype smu = Upper > 0 ? Upper : storedUpper;
  // L y = P b: the interchange of row k, then column k of L below the diagonal.
  for (sunindextype k = 0; k < n - 1; ++k) {
    const sunindextype l = pivots[k];
    const double multiplier = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = multiplier;
    }
    const double* diagonal = cols[k] + smu;  // diagonal[i - k]: entry (i, k)
    if (k + ml <= n - 1) {
      for (sunindextype j = 1; j <= ml; ++j) b[k + j] += multiplier * diagonal[j];
    } else {
      for (sunindextype i = k + 1; i <= n - 1; ++i) b[i] += multiplier * diagonal[i - k];
    }
  }
  // U x = y: column by column from the last.
  for (sunindextype k = n - 1; k >= 0; --k) {
    const double* diagonal = cols[k] + smu;
    b[k] /= diagonal[0];
    const double multiplier = -b[k];
    if (k >= smu) {
      for (sunindextype j = -smu; j <= -1; ++j) b[k + j] += multiplier * diagonal[j];
    } else {
      for (sunindextype i = 0; i <= k - 1; ++i) b[i] += multiplier * diagonal[i - k];
    }
  }
}

// The substitutions for the model's band (two entries below the diagonal,
// four stored above), the same operations in the same order as substitute:
// the entries still to be finished are carried from one column to the next in
// registers. Each column's result waits on the one before (a product, a sum
// and, going back, a division), and passing it through memory put a store and
// a load on that path too. n >= 5; the back substitution's last four columns,
// whose updates stop at the first row, take the general loop.
void substituteModelBand(sunrealtype* const* cols, sunindextype n, const sunindextype* pivots, sunrealtype* b) {
  constexpr sunindextype ml = 2;
  constexpr sunindextype smu = 4;
  // L y = P b: x0 is entry k, x1 and x2 the two below it.
  double x0 = b[0];
  double x1 = b[1];
  double x2 = b[2];
  // Column k of L below the diagonal, after the interchange of row k.
  auto eliminate = [&](sunindextype k) {
    const sunindextype l = pivots[k];
    if (l == k + 1) std::swap(x0, x1);
    else if (l == k + 2) std::swap(x0, x2);
    const double* diagonal = cols[k] + smu;
    x1 += x0 * diagonal[1];
    x2 += x0 * diagonal[2];
    b[k] = x0;
  };
  sunindextype k = 0;
  for (; k < n - ml - 1; ++k) {
    eliminate(k);
    x0 = x1;
    x1 = x2;
    x2 = b[k + 3];
  }
  eliminate(k);  // k = n - 3: both entries below still in the band
  // k = n - 2: one entry below.
  ++k;
  x0 = x1;
  x1 = x2;
  if (pivots[k] == k + 1) std::swap(x0, x1);
  x1 += x0 * cols[k][smu + 1];
  b[k] = x0;
  b[k + 1] = x1;
  // U x = y, from the last column: y0 is entry k, y1 to y3 the three above it.
  double y0 = b[n - 1];
  double y1 = b[n - 2];
  double y2 = b[n - 3];
  double y3 = b[n - 4];
  for (k = n - 1; k >= smu; --k) {
    const double* diagonal = cols[k] + smu;
    y0 /= diagonal[0];
    const double multiplier = -y0;
    b[k] = y0;
    const double y4 = b[k - 4] + multiplier * diagonal[-4];
    y3 += multiplier * diagonal[-3];
    y2 += multiplier * diagonal[-2];
    y1 += multiplier * diagonal[-1];
    y0 = y1;
    y1 = y2;
    y2 = y3;
    y3 = y4;
  }
  // k = smu - 1: the entries above it are rows 0 to 2.
  b[3] = y0;
  b[2] = y1;
  b[1] = y2;
  b[0] = y3;
  for (; k >= 0; --k) {
    const double* diagonal = cols[k] + smu;
    b[k] /= diagonal[0];
    const double multiplier = -b[k];
    for (sunindextype i = 0; i <= k - 1; ++i) b[i] += multiplier * diagonal[i - k];
  }
}

}  // namespace

namespace {

// The LU factorisation with partial pivoting of a band matrix in place, as the
// library makes it: the same pivot choices (the first largest magnitude), the
// same multipliers (-1 / pivot, then products) and the same updates, in the
// same order. Lower and Upper as in substitute. Returns 0, or k + 1 for a zero
// pivot in column k.
template <int Lower, int Upper>
sunindextype factor(sunrealtype* const* cols, sunindextype n, sunindextype upper, sunindextype lower,
                    sunindextype storedUpper, sunindextype* pivots) {
  const sunindextype ml = Lower > 0 ? Lower : lower;
  const sunindextype smu = Upper > 0 ? Upper : storedUpper;
  // The rows above the band kept for the fill-in start at zero.
  for (sunindextype c = 0; c < n; ++c)
    for (sunindextype r = 0; r < smu - upper; ++r) cols[c][r] = 0.0;
  for (sunindextype k = 0; k < n - 1; ++k) {
    double* diagonal = cols[k] + smu;  // diagonal[i - k]: entry (i, k)
    const sunindextype below = std::min(n - 1, k + ml) - k;
    sunindextype pivot = 0;
    double largest = std::fabs(diagonal[0]);
    for (sunindextype d = 1; d <= below; ++d)
      if (std::fabs(diagonal[d]) > largest) {
        pivot = d;
        largest = std::fabs(diagonal[d]);
      }
    pivots[k] = k + pivot;
    if (diagonal[pivot] == 0.0) return k + 1;
    const bool swap = pivot != 0;
    if (swap) std::swap(diagonal[pivot], diagonal[0]);
    const double multiplier = -1.0 / diagonal[0];
    for (sunindextype d = 1; d <= below; ++d) diagonal[d] *= multiplier;
    const sunindextype lastColumn = std::min(k + smu, n - 1);
    for (sunindextype j = k + 1; j <= lastColumn; ++j) {
      double* row = cols[j] + smu - (j - k);  // row[i - k]: entry (i, j)
      const double akj = row[pivot];
      if (swap) {
        row[pivot] = row[0];
        row[0] = akj;
      }
      if (akj != 0.0)
        for (sunindextype d = 1; d <= below; ++d) row[d] += akj * diagonal[d];
    }
  }
  pivots[n - 1] = n - 1;
  return cols[n - 1][smu] == 0.0 ? n : 0;
}

}  // namespace

sunindextype factorBand(sunrealtype* const* cols, sunindextype n, sunindextype upper, sunindextype lower,
                        sunindextype storedUpper, sunindextype* pivots) {
  if (lower == 2 && storedUpper == 4) return factor<2, 4>(cols, n, upper, lower, storedUpper, pivots);
  return factor<0, 0>(cols, n, upper, lower, storedUpper, pivots);
}

void solveFactoredBand(sunrealtype* const* cols, sunindextype n, sunindextype storedUpper, sunindextype lower,
                       const sunindextype* pivots, sunrealtype* b) {
  // The model's band: two entries on each side, stored with room for the
  // fill-in of row interchanges (2 + 2 above the diagonal).
  if (lower == 2 && storedUpper == 4 && n >= 5)
    substituteModelBand(cols, n, pivots, b);
  else if (lower == 2 && storedUpper == 4)
    substitute<2, 4>(cols, n, storedUpper, lower, pivots, b);
  else
    substitute<0, 0>(cols, n, storedUpper, lower, pivots, b);
}

namespace {

// The band solver's solve, as the library's: x = b, then the substitutions.
int solve(SUNLinearSolver S, SUNMatrix A, N_Vector x, N_Vector b, sunrealtype) {
  if (A == nullptr || S == nullptr || x == nullptr || b == nullptr) return SUNLS_MEM_NULL;
  N_VScale(1.0, b, x);
  auto* content = static_cast<SUNLinearSolverContent_Band>(S->content);
  sunrealtype** cols = SUNBandMatrix_Cols(A);
  sunrealtype* data = N_VGetArrayPointer(x);
  if (cols == nullptr || data == nullptr || content->pivots == nullptr) {
    content->last_flag = SUNLS_MEM_FAIL;
    return SUNLS_MEM_FAIL;
  }
  solveFactoredBand(cols, SM_COLUMNS_B(A), SM_SUBAND_B(A), SM_LBAND_B(A), content->pivots, data);
  content->last_flag = SUNLS_SUCCESS;
  return SUNLS_SUCCESS;
}

// The band solver's set-up, as the library's: the factorisation in place.
int setUp(SUNLinearSolver S, SUNMatrix A) {
  if (A == nullptr || S == nullptr) return SUNLS_MEM_NULL;
  auto* content = static_cast<SUNLinearSolverContent_Band>(S->content);
  sunrealtype** cols = SUNBandMatrix_Cols(A);
  if (cols == nullptr || content->pivots == nullptr) {
    content->last_flag = SUNLS_MEM_FAIL;
    return SUNLS_MEM_FAIL;
  }
  // The storage above the band must hold the fill-in of the interchanges.
  if (SM_SUBAND_B(A) < std::min(SM_COLUMNS_B(A) - 1, SM_UBAND_B(A) + SM_LBAND_B(A))) {
    content->last_flag = SUNLS_MEM_FAIL;
    return SUNLS_MEM_FAIL;
  }
  content->last_flag = factorBand(cols, SM_COLUMNS_B(A), SM_UBAND_B(A), SM_LBAND_B(A), SM_SUBAND_B(A), content->pivots);
  return content->last_flag > 0 ? SUNLS_LUFACT_FAIL : SUNLS_SUCCESS;
}

// A band matrix set to zero, every stored entry (the library's loop over its
// data, as one fill).
int zero(SUNMatrix A) {
  std::fill_n(SM_DATA_B(A), SM_LDATA_B(A), 0.0);
  return SUNMAT_SUCCESS;
}

// B = A for band matrices of one shape, as the library copies: B zeroed, then
// every column's band (upper bandwidth above the diagonal to lower below)
// copied. Other shapes go to the library, which grows B.
int copy(SUNMatrix A, SUNMatrix B) {
  if (SUNMatGetID(B) != SUNMATRIX_BAND || SM_COLUMNS_B(A) != SM_COLUMNS_B(B) || SM_UBAND_B(A) != SM_UBAND_B(B) ||
      SM_LBAND_B(A) != SM_LBAND_B(B) || SM_SUBAND_B(A) != SM_SUBAND_B(B))
    return SUNMatCopy_Band(A, B);
  zero(B);
  const sunindextype upper = SM_UBAND_B(A);
  const sunindextype entries = upper + SM_LBAND_B(A) + 1;
  for (sunindextype j = 0; j < SM_COLUMNS_B(A); ++j)
    std::copy_n(SM_COLUMN_B(A, j) - upper, entries, SM_COLUMN_B(B, j) - upper);
  return SUNMAT_SUCCESS;
}

// A = c A + I, as the library forms it: every entry of the band scaled, then
// 1 added on the diagonal.
int scaleAddIdentity(sunrealtype c, SUNMatrix A) {
  const sunindextype upper = SM_UBAND_B(A);
  const sunindextype lower = SM_LBAND_B(A);
  for (sunindextype j = 0; j < SM_COLUMNS_B(A); ++j) {
    double* column = SM_COLUMN_B(A, j);
    for (sunindextype i = -upper; i <= lower; ++i) column[i] *= c;
    column[0] += 1.0;
  }
  return SUNMAT_SUCCESS;
}

void useFastMatrixOperations(SUNMatrix matrix);

// CVODE keeps the Jacobian in a clone of the matrix (and copies it back at
// every set-up): the clone gets the same operations.
SUNMatrix clone(SUNMatrix A) {
  SUNMatrix B = SUNMatClone_Band(A);
  if (B != nullptr) useFastMatrixOperations(B);
  return B;
}

void useFastMatrixOperations(SUNMatrix matrix) {
  matrix->ops->zero = zero;
  matrix->ops->copy = copy;
  matrix->ops->scaleaddi = scaleAddIdentity;
  matrix->ops->clone = clone;
}

}  // namespace

void useFastBandSolve(SUNLinearSolver bandSolver, SUNMatrix matrix) {
  bandSolver->ops->setup = setUp;
  bandSolver->ops->solve = solve;
  useFastMatrixOperations(matrix);
}
