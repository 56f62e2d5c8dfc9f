#include "conduction.h"

#include "model_terms.h"

namespace {

// Right (outer) boundary row: T_(n-1) = r T_(n-2) + p.
void rightBoundaryRow(const Simulation& sim, double& r, double& p) {
  if (sim.boundaryFlags & rightZeroFlow) {
    r = 1.0;
    p = 0.0;
  } else if (sim.boundaryFlags & rightConstantFlow) {
    r = 1.0;
    p = sim.convectionTerm;
  } else {
    r = 0.0;
    p = sim.boundaryTemperature;
  }
}

// Reaction heat released at node i over the step, in dimensionless temperature.
double reactionSource(const Simulation& sim, std::span<const double> alphaNew, std::span<const double> alphaOld,
                      int i) {
  return sim.hasReaction ? (alphaNew[i] - alphaOld[i]) / sim.dimensionlessHeatCapacity : 0.0;
}

// What both steps derive from the record once per call.
struct Coefficients {
  int n;         // all nodes
  int ns;        // sample nodes; the interface is ns - 1 when there is a substrate
  double Ms;     // mesh ratio of the sample
  double Mb;     // mesh ratio of the substrate, eta * Ms
  double kappa;  // substrate over sample conductivity
  double w;      // interface weight 2 / (kappa/eta + 1): twice the sample's share of the interface cell
  double Cd;     // dimensionless heat capacity, divides the reaction source
  double* r;     // sweepFactor
  double* p;     // sweepOffset
};

Coefficients coefficients(const Simulation& sim) {
  const double kappa = conductivityRatio(sim);
  return {sim.totalNodes,
          sim.sampleNodes,
          sim.meshRatio,
          sim.substrateMeshRatio,
          kappa,
          interfaceWeight(kappa, sim.diffusivityRatio),
          sim.dimensionlessHeatCapacity,
          sim.sweepFactor.data(),
          sim.sweepOffset.data()};
}

void forwardPass(const Simulation& sim, double T0, std::span<double> T) {
  const double* r = sim.sweepFactor.data();
  const double* p = sim.sweepOffset.data();
  T[0] = T0;
  for (int i = 1; i < sim.totalNodes; ++i) T[i] = r[i] * T[i - 1] + p[i];
}

}  // namespace

void heatStepSlab(const Simulation& sim, std::span<const double> alphaNew, std::span<const double> alphaOld,
                  std::span<double> thetaNew, std::span<const double> thetaOld) {
  const auto [n, ns, Ms, Mb, kappa, w, Cd, r, p] = coefficients(sim);
  std::span<const double> S = thetaOld;

  rightBoundaryRow(sim, r[n - 1], p[n - 1]);

  for (int i = n - 2; i >= ns; --i) {
    const double D = (2.0 * Mb + 1.0) - Mb * r[i + 1];
    p[i] = (Mb * p[i + 1] + S[i]) / D;
    r[i] = Mb / D;
  }

  if (sim.substrateNodes > 0) {
    const int I = ns - 1;
    const double d = sim.hasReaction ? (((alphaNew[I] - alphaOld[I]) / Cd) * 0.5) * w : 0.0;
    const double F = (1.0 - ((Ms * w) * kappa) * r[I + 1]) + (kappa + 1.0) * (Ms * w);
    p[I] = ((d + S[I]) + ((kappa * w) * Ms) * p[I + 1]) / F;
    r[I] = (w * Ms) / F;
  }

  for (int i = ns - 2; i >= 1; --i) {
    const double src = reactionSource(sim, alphaNew, alphaOld, i);
    const double D = (2.0 * Ms + 1.0) - Ms * r[i + 1];
    p[i] = ((Ms * p[i + 1] + S[i]) + src) / D;
    r[i] = Ms / D;
  }

  double T0;
  if (sim.boundaryFlags & leftZeroFlow)
    T0 = p[1] / (1.0 - r[1]);
  else if (sim.boundaryFlags & leftConstantFlow)
    T0 = (p[1] - sim.convectionTerm) / (1.0 - r[1]);
  else
    T0 = sim.boundaryTemperature;
  forwardPass(sim, T0, thetaNew);
}

void heatStepRadial(const Simulation& sim, std::span<const double> alphaNew, std::span<const double> alphaOld,
                    std::span<double> thetaNew, std::span<const double> thetaOld) {
  const auto [n, ns, Ms, Mb, kappa, w, Cd, r, p] = coefficients(sim);
  std::span<const double> S = thetaOld;

  rightBoundaryRow(sim, r[n - 1], p[n - 1]);

  for (int i = n - 2; i >= ns; --i) {
    const double e = radialWeight(i);
    const double a = (1.0 + e) * Mb;
    const double c = (1.0 - e) * Mb;
    const double D = (2.0 * Mb + 1.0) - a * r[i + 1];
    p[i] = (a * p[i + 1] + S[i]) / D;
    r[i] = c / D;
  }

  if (sim.substrateNodes > 0) {
    const int I = ns - 1;
    const double e = radialWeight(I);
    const double d = sim.hasReaction ? (((alphaNew[I] - alphaOld[I]) / Cd) * 0.5) * w : 0.0;
    const double F = (1.0 - (((Ms * w) * kappa) * (1.0 + e)) * r[I + 1]) + (kappa * (1.0 + e) + (1.0 - e)) * (Ms * w);
    p[I] = ((S[I] + d) + (((kappa * w) * Ms) * (1.0 + e)) * p[I + 1]) / F;
    r[I] = ((w * (1.0 - e)) * Ms) / F;
  }

  for (int i = ns - 2; i >= 1; --i) {
    const double e = radialWeight(i);
    const double a = (1.0 + e) * Ms;
    const double c = (1.0 - e) * Ms;
    const double src = reactionSource(sim, alphaNew, alphaOld, i);
    const double D = (2.0 * Ms + 1.0) - a * r[i + 1];
    p[i] = ((a * p[i + 1] + S[i]) + src) / D;
    r[i] = c / D;
  }

  forwardPass(sim, p[1] / (1.0 - r[1]), thetaNew);
}
