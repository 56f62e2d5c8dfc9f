#include "time_loop.h"

#include <cmath>

#include "conduction.h"
#include "file.h"
#include "outputs.h"
#include "platform.h"
#include "reaction.h"

namespace {

inline constexpr int iterationsBeforeHalving = 6;  // the seventh iteration of an attempt halves the step
inline constexpr int iterationLimit = 200;         // per step, discarded attempts included
inline constexpr double halvingFactor = 0.5;
inline constexpr double completeConversion = 0.999;

}  // namespace

int findNonPhysicalNode(const Simulation& sim, std::span<const double> theta, std::span<const double> alpha,
                        bool& isTemperature) {
  for (int i = 0; i < sim.totalNodes; ++i) {
    if (!(theta[i] > 0.0) || !std::isfinite(theta[i])) {
      isTemperature = true;
      return i;
    }
  }
  for (int i = 0; i < sim.sampleNodes; ++i) {
    if (!std::isfinite(alpha[i])) {
      isTemperature = false;
      return i;
    }
  }
  return -1;
}

StreamFailure firstFailedStream(std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile) {
  for (const auto& [stream, file] : {std::pair{logFile, OutputFile::log}, std::pair{evolutionFile, OutputFile::evolution},
                                     std::pair{frontFile, OutputFile::front}})
    if (const int reason = streamErrorReason(stream); reason != 0) return {file, reason};
  return {};
}

LoopResult runTimeLoop(const Program& program, Simulation& sim, Profiles& profiles, std::string_view outputFolder,
                       std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile, int stepLimit) {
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

  // Records why the run stops at this step.
  auto stop = [&](RunEnd end, int stepIndex) {
    result.end = end;
    result.failedStep = stepIndex;
    result.failedTime = sim.elapsedTime;
  };
  auto writeFailed = [&](OutputFile file, int reason, int stepIndex) {
    stop(RunEnd::writeFailed, stepIndex);
    result.failedFile = file;
    result.failedErrno = reason;
  };

  bool snapshotNumbersExhausted = false;
  result.end = RunEnd::stepLimit;  // unless an end condition or a failure comes first
  for (int stepIndex = 0; stepIndex < stepLimit; ++stepIndex) {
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

    const double previousTime = sim.dimensionlessTime;
    const double previousElapsedTime = sim.elapsedTime;
    sim.dimensionlessTime += sim.timeStep;
    sim.elapsedTime = sim.dimensionlessTime * sim.timeScale;

    // A profile out of the physical domain is never written: the run stops here.
    bool isTemperature = false;
    if (const int node = findNonPhysicalNode(sim, theta, alpha, isTemperature); node >= 0) {
      stop(RunEnd::nonPhysical, stepIndex);
      result.failedNode = node;
      result.failedTemperature = isTemperature;
      result.failedValue = isTemperature ? theta[node] * sim.temperatureScale : alpha[node];
      result.steps = stepIndex + 1;
      return result;
    }
    // A step so small that the clock stands still would never reach the end; one
    // that takes the clock beyond every finite time has no end either.
    if (!(sim.dimensionlessTime > previousTime) || !(sim.elapsedTime > previousElapsedTime) ||
        !std::isfinite(sim.elapsedTime)) {
      stop(RunEnd::stepUnderflow, stepIndex);
      result.steps = stepIndex + 1;
      return result;
    }

    // Outputs when their threshold is passed: at most one of each per step, so a
    // jump over several thresholds is caught up one per following step.
    const double criterion = sim.recordByConversion ? sim.meanConversion : sim.elapsedTime;
    bool last = false;
    if (criterion > sim.nextSnapshotAt) {
      const SnapshotWrite snapshot = writeProfileSnapshot(program, outputFolder, theta, alpha, sim, logFile);
      if (snapshot.result == SnapshotResult::cannotCreate) {
        stop(RunEnd::snapshotFailed, stepIndex);
        result.failedFile = OutputFile::snapshot;
        result.failedSnapshot = snapshot.number;
        result.failedErrno = snapshot.reason;
        last = true;
      } else if (snapshot.result == SnapshotResult::noNumberLeft && !snapshotNumbersExhausted) {
        // Said once: the threshold stays where it is, so every later step asks again.
        snapshotNumbersExhausted = true;
        std::fprintf(logFile, program.texts.snapshotDropped, sim.elapsedTime);
      } else if (snapshot.result == SnapshotResult::writeFailed) {
        writeFailed(OutputFile::snapshot, snapshot.reason, stepIndex);
        result.failedSnapshot = snapshot.number;
        result.steps = stepIndex + 1;
        return result;
      }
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
      sim.meshRatio *= stepGrowthFactor;
      sim.substrateMeshRatio *= stepGrowthFactor;
      sim.timeStep = (sim.spaceStep * sim.spaceStep) * sim.meshRatio;
    }
    result.steps = stepIndex + 1;

    // Every line of this step must have reached its file, or at least its
    // stream's buffer without an error.
    if (const StreamFailure failure = firstFailedStream(logFile, evolutionFile, frontFile);
        failure.file != OutputFile::none) {
      writeFailed(failure.file, failure.reason, stepIndex);
      return result;
    }
    if (last) {
      if (result.end != RunEnd::snapshotFailed) result.end = RunEnd::complete;
      break;
    }
    if (const int signal = stopSignalReceived(); signal != 0) {
      stop(RunEnd::interrupted, stepIndex);
      result.stopSignal = signal;
      break;
    }
  }
  if (result.end == RunEnd::stepLimit) stop(RunEnd::stepLimit, result.steps - 1);
  return result;
}
