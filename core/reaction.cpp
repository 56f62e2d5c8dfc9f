#include "reaction.h"

#include <cmath>

double temperatureIntegral(double x) {
  const double decay = std::exp(-x) / x;
  const double P = ((((x + 40.0) * x + 552.0) * x + 3168.0) * x + 7092.0) * x + 4320.0;
  const double numerator = decay * P;
  const double Q = (((((x + 42.0) * x + 630.0) * x + 4200.0) * x + 12600.0) * x + 15120.0) * x + 5040.0;
  return numerator / Q;
}

namespace {

// A node already fully transformed stays at exactly 1.
bool absorbed(std::span<double> alphaOld, std::span<double> alphaNew, int i) {
  if (!(alphaOld[i] >= 1.0)) return false;  // a NaN is no transformed node
  alphaNew[i] = 1.0;
  alphaOld[i] = 1.0;
  return true;
}

// Exact first-order update for an integrated rate k: 1 - alpha decays by exp(-k).
double advanced(double alphaOld, double k) {
  const double alphaNew = 1.0 - std::exp(-k) * (1.0 - alphaOld);
  return alphaNew >= 1.0 ? 1.0 : alphaNew;
}

}  // namespace

void reactionStepIsothermal(const Simulation& sim, std::span<double> alphaOld, std::span<double> alphaNew,
                            std::span<const double> thetaOld) {
  if (!sim.hasReaction) return;
  const double Cd = sim.dimensionlessHeatCapacity;
  const double dt = sim.timeStep;
  for (int i = 0; i < sim.sampleNodes; ++i) {
    if (absorbed(alphaOld, alphaNew, i)) continue;
    const double k = std::exp(-1.0 / thetaOld[i]) * Cd * dt;
    alphaNew[i] = advanced(alphaOld[i], k);
  }
}

void reactionStepLinear(const Simulation& sim, std::span<const double> thetaOld, std::span<const double> thetaNew,
                        std::span<double> alphaOld, std::span<double> alphaNew) {
  if (!sim.hasReaction) return;
  const double Cd = sim.dimensionlessHeatCapacity;
  const double dt = sim.timeStep;
  for (int i = 0; i < sim.sampleNodes; ++i) {
    if (absorbed(alphaOld, alphaNew, i)) continue;
    const double delta = thetaNew[i] - thetaOld[i];
    double k;
    if (std::fabs(delta) < 1e-14) {
      k = std::exp(-1.0 / thetaOld[i]) * Cd * dt;
    } else {
      const double pNew = temperatureIntegral(1.0 / thetaNew[i]);
      const double pOld = temperatureIntegral(1.0 / thetaOld[i]);
      k = (pNew - pOld) * (dt * Cd / delta);
    }
    alphaNew[i] = advanced(alphaOld[i], k);
  }
}
