#include "time_loop.h"

#include <cmath>

#include "conduction.h"
#include "outputs.h"
#include "reaction.h"

namespace {

inline constexpr int iterationsBeforeHalving = 6;  // the seventh iteration of an attempt halves the step
inline constexpr int iterationLimit = 200;         // per step, discarded attempts included
inline constexpr double halvingFactor = 0.5;
inline constexpr double growthFactor = 1.1;
inline constexpr double completeConversion = 0.999;

}  // namespace

LoopResult runTimeLoop(const Program& program, Simulation& sim, Profiles& profiles, std::string_view outputFolder,
                       std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile) {
  const bool slab = program.geometry == Geometry::slab;
  const auto heatStep = slab ? heatStepSlabFinishingReaction : heatStepRadialFinishingReaction;
  const auto repeatHeatStep = slab ? repeatHeatStepSlabFinishingReaction : repeatHeatStepRadialFinishingReaction;
  const int growthIterations = slab ? 3 : 4;  // a step converged in fewer iterations lengthens the next
  const int n = sim.totalNodes;
  const int ns = sim.sampleNodes;
  std::vector<double>& theta = profiles.theta;
  std::vector<double>& thetaOld = profiles.thetaOld;
  std::vector<double>& thetaNew = profiles.thetaNew;
  std::vector<double>& alpha = profiles.alpha;
  std::vector<double>& alphaOld = profiles.alphaOld;
  std::vector<double>& alphaNew = profiles.alphaNew;

  LoopResult result;
  double previousMeanConversion = 0.0;
  auto predictor = [&] {
    prepareReactionStart(sim, alphaOld, thetaOld);  // the heat step finishes the update
    heatStep(sim, alphaNew, alphaOld, thetaNew, thetaOld);
  };

  for (int stepIndex = 0; stepIndex < maxTimeSteps; ++stepIndex) {
    int attemptIterations = 0;
    int stepIterations = 0;
    for (int i = 0; i < ns; ++i) alphaOld[i] = alpha[i];
    for (int i = 0; i < n; ++i) thetaOld[i] = thetaNew[i] = theta[i];
    predictor();
    bool growStep = false;

    double relativeError;
    do {
      // Same start and step length as the predictor's: what depends on them alone is kept.
      prepareReactionIteration(sim, thetaOld, thetaNew, alphaOld);
      repeatHeatStep(sim, alphaNew, alphaOld, thetaNew, thetaOld);
      double sumAlpha = 0.0;
      for (int i = 0; i < ns; ++i) {
        sumAlpha += alphaNew[i];
        alpha[i] = alphaNew[i];
      }
      double squaredChange = 0.0;
      double sumTheta = 0.0;
      for (int i = 0; i < n; ++i) {
        const double change = thetaNew[i] - theta[i];
        squaredChange += change * change;
        sumTheta += thetaNew[i];
        theta[i] = thetaNew[i];
      }
      relativeError = std::sqrt(squaredChange) / sumTheta;
      ++attemptIterations;
      ++stepIterations;
      sim.meanConversion = sumAlpha / ns;

      if (attemptIterations > iterationsBeforeHalving) {
        // Discard the attempt, whatever its error, and restart the step from
        // its saved start with half the step length.
        sim.meshRatio *= halvingFactor;
        sim.substrateMeshRatio *= halvingFactor;
        sim.timeStep = (sim.spaceStep * sim.spaceStep) * sim.meshRatio;
        for (int i = 0; i < ns; ++i) alpha[i] = alphaOld[i];
        for (int i = 0; i < n; ++i) theta[i] = thetaNew[i] = thetaOld[i];
        predictor();
        relativeError = 10.0 * sim.tolerance;
        attemptIterations = 0;
      }
      if (stepIterations > iterationLimit) {
        std::printf(program.texts.noConvergence, stepIndex);
        relativeError = 0.0;
      }
    } while (relativeError > sim.tolerance);

    if (attemptIterations < growthIterations && sim.maxMeshRatio > sim.meshRatio) growStep = true;

    // Rate of conversion and, for the slab, the step at which it peaks.
    if (slab) {
      result.conversionRate = (sim.meanConversion - previousMeanConversion) / sim.timeStep;
      if (result.conversionRate > result.peakRate) {
        result.peakRate = result.conversionRate;
        result.peakBoundaryTemperature = sim.boundaryTemperature;
        result.peakSurfaceTemperature = theta[0];
      }
    } else {
      result.conversionRate = (sim.meanConversion - previousMeanConversion) / sim.timeStep / sim.timeScale;
    }
    previousMeanConversion = sim.meanConversion;

    sim.dimensionlessTime += sim.timeStep;
    sim.elapsedTime = sim.dimensionlessTime * sim.timeScale;

    // Outputs when their threshold is passed: at most one of each per step, so a
    // jump over several thresholds is caught up one per following step.
    const double criterion = sim.recordByConversion ? sim.meanConversion : sim.elapsedTime;
    bool last = false;
    if (criterion > sim.nextSnapshotAt &&
        writeProfileSnapshot(program, outputFolder, theta, alpha, sim, logFile) == SnapshotResult::cannotCreate) {
      result.snapshotFailed = true;
      last = true;
    }
    if (criterion > sim.nextEvolutionAt) {
      writeEvolutionLine(evolutionFile, sim, program.geometry, result.conversionRate);
      sim.nextEvolutionAt += sim.evolutionStep;
    }
    if (stepIndex % sim.progressInterval == 0) {
      std::printf("%d %lg %lg %lg %d %lg\n", stepIndex + 1, sim.elapsedTime,
                  sim.boundaryTemperature * sim.temperatureScale, sim.meanConversion, attemptIterations,
                  relativeError);
      trackFront(program, alpha, sim, frontFile);
    }

    if (sim.elapsedTime > sim.totalTime || sim.meanConversion >= completeConversion || (slab && sim.frontCreated))
      last = true;

    sim.boundaryTemperature += sim.dimensionlessHeatingRate * sim.timeStep;
    if (growStep) {
      sim.meshRatio *= growthFactor;
      sim.substrateMeshRatio *= growthFactor;
      sim.timeStep = (sim.spaceStep * sim.spaceStep) * sim.meshRatio;
    }
    result.steps = stepIndex + 1;
    if (last) break;
  }
  return result;
}
