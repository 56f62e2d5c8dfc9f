// Ignition under linear heating of a thin, well-conducting film: the whole film
// follows the furnace, self-heating is negligible, and the mean conversion
// rate of a first-order reaction peaks where d/dt [Cd exp(-1/th) (1 - a)] = 0,
// that is B/th^2 = Cd exp(-1/th) (the Kissinger condition). The set-up solves
// it (peakTemperature) and the run summary line puts the surface temperature
// at the observed peak beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Case {
  const char* name;
  const char* heatingRate;  // K/min
};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }


class IgnitionPeak : public ::testing::TestWithParam<Case> {};

TEST_P(IgnitionPeak, ConversionRatePeaksAtTheKissingerTemperature) {
  const Case& c = GetParam();
  // Default material (E = 160 kJ/mol, A = 1.05e13 1/s, Cd = 74), a film of
  // 0.1 mm on nothing, furnace on the right, insulated free face. Its
  // diffusion time is 0.2 s, so it lags the furnace by beta * 0.1 s (under
  // 0.15 K) and its self-heating at the peak rate (about 260 K * 0.03 / s)
  // is about 0.8 K.
  const auto dir = makeTempDir(std::string("kissinger_") + c.name);
  writeFile(dir / "film.txt", parameterText(Geometry::slab, {{2, "11"}, {3, "30"}, {4, "5000"}, {11, "0.0001"},
                                                             {16, c.heatingRate}, {20, "373"}, {21, "373"},
                                                             {22, "1"}, {25, "1000000"}}));
  const ProcessResult result = runProcess(FLATFRONT_EXE, "film.txt", dir);
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream summary(readFile(dir / "Resum.dat"));
  std::vector<double> v;
  for (double x; summary >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 16u);
  const double furnaceAtPeak = v[7], surfaceAtPeak = v[8], kissinger = v[9];
  std::printf("%s K/min: peak rate with furnace %g K, surface %g K; Kissinger %g K\n", c.heatingRate, furnaceAtPeak,
              surfaceAtPeak, kissinger);
  // Tolerance: one time step of heating (beta * 30 * 2 ms, at most 0.08 K),
  // the lag and the self-heating above, 1 K in all; the peak itself is
  // R T^2/E = 17 K wide, and a factor 2 in the heating rate moves it by 10 K.
  EXPECT_NEAR(surfaceAtPeak, kissinger, 1.0);
  EXPECT_NEAR(furnaceAtPeak, kissinger, 1.0);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(HeatingRates, IgnitionPeak,
                         ::testing::Values(Case{"5", "5"}, Case{"20", "20"}, Case{"80", "80"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string("beta_") + info.param.name + "_K_per_min";
                         });

}  // namespace
