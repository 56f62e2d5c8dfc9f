// Cost of the kernels called in every iteration of a time step, swept over the
// grid size. Inputs are built outside the timed loops.
#include <benchmark/benchmark.h>

#include <vector>

#include "conduction.h"
#include "reaction.h"
#include "setup.h"

namespace {

// A film of n nodes on a substrate of n/4 intervals, set up as a run would be.
Simulation benchSimulation(Geometry geometry, int n) {
  Simulation sim(geometry);
  sim.sampleNodes = n;
  sim.sampleThickness = 0.001;
  sim.substrateThickness = 0.00025;
  sim.ignitionZoneSize = 0.0001;
  setUpSimulation(sim, geometry);
  return sim;
}

struct Fields {
  std::vector<double> theta, thetaNew, alphaOld, alphaNew;
  explicit Fields(const Simulation& sim)
      : theta(sim.totalNodes), thetaNew(sim.totalNodes), alphaOld(sim.sampleNodes), alphaNew(sim.sampleNodes) {
    for (int i = 0; i < sim.totalNodes; ++i) {
      theta[i] = sim.initialTemperatureDimensionless * (1.0 + 0.1 * i / sim.totalNodes);
      thetaNew[i] = theta[i] * 1.0001;
    }
    for (int i = 0; i < sim.sampleNodes; ++i) {
      alphaOld[i] = 0.5 * i / sim.sampleNodes;
      alphaNew[i] = alphaOld[i] + 1e-4;
    }
  }
};

void heatStep(benchmark::State& state, Geometry geometry) {
  const Simulation sim = benchSimulation(geometry, static_cast<int>(state.range(0)));
  Fields f(sim);
  const auto step = geometry == Geometry::slab ? heatStepSlab : heatStepRadial;
  for (auto _ : state) {
    step(sim, f.alphaNew, f.alphaOld, f.thetaNew, f.theta);
    benchmark::DoNotOptimize(f.thetaNew.data());
  }
  state.SetItemsProcessed(state.iterations() * sim.totalNodes);
}

void BM_HeatStepSlab(benchmark::State& state) { heatStep(state, Geometry::slab); }
void BM_HeatStepRadial(benchmark::State& state) { heatStep(state, Geometry::radial); }

void BM_ReactionStepLinear(benchmark::State& state) {
  const Simulation sim = benchSimulation(Geometry::slab, static_cast<int>(state.range(0)));
  Fields f(sim);
  for (auto _ : state) {
    reactionStepLinear(sim, f.theta, f.thetaNew, f.alphaOld, f.alphaNew);
    benchmark::DoNotOptimize(f.alphaNew.data());
  }
  state.SetItemsProcessed(state.iterations() * sim.sampleNodes);
}

}  // namespace

BENCHMARK(BM_HeatStepSlab)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_HeatStepRadial)->RangeMultiplier(4)->Range(64, 4096);
BENCHMARK(BM_ReactionStepLinear)->RangeMultiplier(4)->Range(64, 4096);
