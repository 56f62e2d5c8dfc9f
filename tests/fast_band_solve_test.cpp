// The CVODE integrator's LU factorisation and solve for the banded solver must
// give the library's own factors, row interchanges and solution bit for bit:
// on a table of bands (the model's two entries each side, and others that take
// the general loops), random matrices that need row interchanges, and a
// singular one, are factored and solved once by the library's solver and once
// with the replacements installed, and the matrix operations of CVODE's set-up
// (clone, zero, copy, I - gamma J) are made both ways; the results are
// compared as bytes.
#include <gtest/gtest.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunmatrix/sunmatrix_band.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "fast_band_solve.h"

namespace {

struct Band {
  int n, upper, lower;
  bool singular = false;  // a zero column: the factorisation fails there
};
void PrintTo(const Band& b, std::ostream* out) {
  *out << b.n << " rows, bands " << b.upper << "/" << b.lower << (b.singular ? ", singular" : "");
}

// The set-up's flag, the factors, the interchanges and (unless singular) the
// solution of a random band system by a band solver, the replacements
// installed or not.
std::vector<double> solution(const Band& band, bool fast) {
  SUNContext context = nullptr;
  SUNContext_Create(nullptr, &context);
  N_Vector x = N_VNew_Serial(band.n, context);
  N_Vector b = N_VNew_Serial(band.n, context);
  SUNMatrix A = SUNBandMatrix(band.n, band.upper, band.lower, context);
  SUNLinearSolver solver = SUNLinSol_Band(x, A, context);
  if (fast) useFastBandSolve(solver, A);
  // Small diagonals, so that the factorisation interchanges rows.
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int j = 0; j < band.n; ++j)
    for (int i = std::max(0, j - band.upper); i <= std::min(band.n - 1, j + band.lower); ++i)
      SM_ELEMENT_B(A, i, j) = i == j ? 1e-3 * value(random) : value(random);
  if (band.singular)
    for (int i = 0; i < band.n; ++i) SM_ELEMENT_B(A, i, band.n / 2) = 0.0;
  for (int i = 0; i < band.n; ++i) NV_Ith_S(b, i) = value(random);
  std::vector<double> result;
  SUNLinSolInitialize(solver);
  const int setUp = SUNLinSolSetup(solver, A);
  result.push_back(setUp);
  result.push_back(static_cast<double>(SUNLinSolLastFlag(solver)));
  result.insert(result.end(), SM_DATA_B(A), SM_DATA_B(A) + SM_LDATA_B(A));
  const sunindextype* pivots = static_cast<SUNLinearSolverContent_Band>(solver->content)->pivots;
  result.insert(result.end(), pivots, pivots + band.n);
  if (setUp == SUNLS_SUCCESS && SUNLinSolSolve(solver, A, x, b, 0.0) == SUNLS_SUCCESS)
    result.insert(result.end(), N_VGetArrayPointer(x), N_VGetArrayPointer(x) + band.n);
  SUNLinSolFree(solver);
  SUNMatDestroy(A);
  N_VDestroy(b);
  N_VDestroy(x);
  SUNContext_Free(&context);
  return result;
}

class FastBandSolve : public testing::TestWithParam<Band> {};

TEST_P(FastBandSolve, GivesTheLibrarysFactorsAndSolutionBitForBit) {
  const std::vector<double> library = solution(GetParam(), false);
  const std::vector<double> fast = solution(GetParam(), true);
  EXPECT_EQ(library[0] == SUNLS_SUCCESS, !GetParam().singular) << "the library's factorisation";
  ASSERT_EQ(fast.size(), library.size());
  for (std::size_t i = 0; i < library.size(); ++i)
    ASSERT_EQ(0, std::memcmp(&library[i], &fast[i], sizeof(double)))
        << "entry " << i << " (flags, factors, interchanges, solution): library " << library[i]
        << ", replacement " << fast[i];
}

// CVODE's set-up on a band matrix: the Jacobian kept in a clone, copied back,
// I - gamma J formed; the stored entries of both matrices afterwards (every
// stored entry starts with other numbers, which a copy must not carry over).
std::vector<double> setUpMatrices(const Band& band, bool fast) {
  SUNContext context = nullptr;
  SUNContext_Create(nullptr, &context);
  N_Vector x = N_VNew_Serial(band.n, context);
  SUNMatrix A = SUNBandMatrix(band.n, band.upper, band.lower, context);
  SUNLinearSolver solver = SUNLinSol_Band(x, A, context);
  if (fast) useFastBandSolve(solver, A);
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (sunindextype k = 0; k < SM_LDATA_B(A); ++k) SM_DATA_B(A)[k] = value(random);
  SUNMatrix saved = SUNMatClone(A);
  for (sunindextype k = 0; k < SM_LDATA_B(saved); ++k) SM_DATA_B(saved)[k] = value(random);
  SUNMatCopy(A, saved);
  SUNMatZero(A);
  SUNMatCopy(saved, A);
  SUNMatScaleAddI(-0.37, A);
  std::vector<double> result(SM_DATA_B(A), SM_DATA_B(A) + SM_LDATA_B(A));
  result.insert(result.end(), SM_DATA_B(saved), SM_DATA_B(saved) + SM_LDATA_B(saved));
  SUNMatDestroy(saved);
  SUNLinSolFree(solver);
  SUNMatDestroy(A);
  N_VDestroy(x);
  SUNContext_Free(&context);
  return result;
}

TEST_P(FastBandSolve, MakesTheLibrarysMatricesOfTheSetUpBitForBit) {
  const std::vector<double> library = setUpMatrices(GetParam(), false);
  const std::vector<double> fast = setUpMatrices(GetParam(), true);
  ASSERT_EQ(fast.size(), library.size());
  for (std::size_t i = 0; i < library.size(); ++i)
    ASSERT_EQ(0, std::memcmp(&library[i], &fast[i], sizeof(double)))
        << "entry " << i << ": library " << library[i] << ", replacement " << fast[i];
}

INSTANTIATE_TEST_SUITE_P(Bands, FastBandSolve,
                         testing::Values(Band{41, 2, 2}, Band{6, 2, 2}, Band{5, 2, 2}, Band{3, 2, 2}, Band{1, 2, 2}, Band{40, 1, 1},
                                         Band{37, 3, 2}, Band{30, 2, 3}, Band{41, 2, 2, true}, Band{30, 2, 3, true}));

}  // namespace
