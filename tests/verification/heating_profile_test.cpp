// Pure heat conduction under linear heating: once the start-up transient has
// died away (it decays like exp(-pi^2/4 t/t_L), t_L the sample's diffusion
// time), every node heats at the furnace rate and the profile is the
// quasi-steady parabola of the snapshot's last column (curvature B in the
// sample, B/eta in the substrate, flux continuous at the interface, no flux at
// the free face). The discrete profile departs from it only through the
// one-sided zero-flow condition at the free face (T0 = T1), a first-order
// error that halves with the grid step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

namespace {

struct Layered {
  const char* name;
  const char* substrateThickness;  // m
};

// Names the case in test listings.
void PrintTo(const Layered& c, std::ostream* os) { *os << c.name; }


// Largest |T - T_parabola| of the run's last snapshot, over the temperature
// drop that the parabola spans.
double relativeGap(const Layered& c, int sampleNodes) {
  const auto dir = makeTempDir(std::string("parabola_") + c.name + std::to_string(sampleNodes));
  // Mesh ratio 1 (so the step shrinks with the square of the grid step), 15
  // diffusion times of the 1 mm film (t_L = 20 s), furnace at 20 K/min on the
  // right, zero flow at the free face; the substrate conducts four times
  // better and stores twice as much heat per volume (eta = 2).
  writeFile(dir / "heat.txt",
            parameterText(Geometry::slab, {{2, std::to_string(sampleNodes)}, {3, "1"}, {4, "300"}, {8, "0"},
                                           {11, "0.001"}, {12, "0.2"}, {14, "2000"}, {15, c.substrateThickness},
                                           {16, "20"}, {22, "0"}, {23, "10"}, {25, "1000000"}}));
  const ProcessResult result = runProcess(FLATFRONT_EXE, "heat.txt", dir);
  EXPECT_EQ(result.status, 0) << result.output;
  std::filesystem::path last;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Front", 0) == 0 && (last.empty() || name > last.filename().string())) last = entry.path();
  }
  std::istringstream in(readFile(last));
  std::string header;
  std::getline(in, header);
  double gap = 0.0, low = 1e300, high = -1e300;
  std::vector<double> row(7);
  while (in >> row[0] >> row[1] >> row[2] >> row[3] >> row[4] >> row[5] >> row[6]) {
    gap = std::max(gap, std::fabs(row[2] - row[6]));
    low = std::min(low, row[6]);
    high = std::max(high, row[6]);
  }
  std::filesystem::remove_all(dir);
  return gap / (high - low);
}

class HeatingProfile : public ::testing::TestWithParam<Layered> {};

TEST_P(HeatingProfile, ApproachesTheParabolaAtFirstOrder) {
  const Layered& c = GetParam();
  const double coarse = relativeGap(c, 11);
  const double medium = relativeGap(c, 21);
  const double fine = relativeGap(c, 41);
  std::printf("%s: gap / drop %.4g %.4g %.4g, ratios %.3g %.3g\n", c.name, coarse, medium, fine, coarse / medium,
              medium / fine);
  // First order: the gap halves per halving of the step (ratios 1.7 to 2.3
  // allowed), and is a few per cent of the drop on the coarsest grid.
  EXPECT_LT(coarse, 0.1);
  EXPECT_NEAR(coarse / medium, 2.0, 0.3);
  EXPECT_NEAR(medium / fine, 2.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(FilmAlone_FilmOnSubstrate, HeatingProfile,
                         ::testing::Values(Layered{"film", "0"}, Layered{"film_on_substrate", "0.001"}),
                         [](const ::testing::TestParamInfo<Layered>& info) { return std::string(info.param.name); });

}  // namespace
