// Time stepping of a run. Each step is a fixed-point iteration between the
// reaction update (exact for a temperature linear in time over the step) and
// the implicit heat step, until the temperature profile changes by no more than
// the tolerance. An attempt that needs a seventh iteration restarts with half
// the step; a step that converged in few iterations lengthens the next by 10 %.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "program.h"
#include "simulation.h"

inline constexpr int maxTimeSteps = 20000000;

// The six profiles of a run, allocated once by the run driver.
struct Profiles {
  std::vector<double> theta;     // temperature at the current time, totalNodes
  std::vector<double> thetaOld;  // start-of-step copy of theta, totalNodes
  std::vector<double> thetaNew;  // output of the heat step, totalNodes
  std::vector<double> alpha;     // transformed fraction, totalNodes (0 in the substrate)
  std::vector<double> alphaOld;  // start-of-step copy of alpha, sampleNodes
  std::vector<double> alphaNew;  // output of the reaction update, sampleNodes
};

// How a run's time loop ended. Only `complete` is a normal end.
enum class RunEnd {
  complete,        // end time, mean conversion 0.999, or the slab's first front
  snapshotFailed,  // a snapshot file could not be created
  writeFailed,     // a write to an output file failed (disk full, I/O error)
  stepLimit,       // maxTimeSteps steps taken before the run's end
  stepUnderflow,   // the time step no longer advances the clock
  nonPhysical,     // a temperature not positive or not finite, or a fraction not finite
  interrupted,     // a signal asked the run to stop
  integrationFailed,  // the CVODE integrator gave up (its own message says why)
};

// The output files the loop writes to, to name the one whose write failed.
enum class OutputFile { none, log, evolution, front, snapshot };

// What the run end needs from the loop.
struct LoopResult {
  double conversionRate = 0.0;           // of the last step: slab per unit tau, radial per second
  double peakRate = -1e15;               // slab: largest conversion rate, per unit tau
  double peakBoundaryTemperature = 0.0;  // slab: furnace temperature at that step, dimensionless
  double peakSurfaceTemperature = 0.0;   // slab: theta[0] at that step
  int steps = 0;                         // time steps taken
  RunEnd end = RunEnd::complete;

  // Where a run that did not end normally stopped.
  int failedStep = 0;                    // 0-based index of the step
  double failedTime = 0.0;               // s, at the end of that step
  int failedNode = -1;                   // nonPhysical: the first node out of the domain
  double failedValue = 0.0;              // nonPhysical: its value (temperature in K, or fraction)
  bool failedTemperature = false;        // nonPhysical: the value is a temperature (else a fraction)
  OutputFile failedFile = OutputFile::none;  // writeFailed, snapshotFailed
  int failedSnapshot = -1;               // snapshot number of a failed snapshot file
  int failedErrno = 0;                   // the system's reason for a failed write
  int stopSignal = 0;                    // interrupted: the signal's number
};

// The first of a run's three streams whose writes failed, and the system's
// reason; file is OutputFile::none while all three are sound. Any stream may be
// null (no front file without a reaction).
struct StreamFailure {
  OutputFile file = OutputFile::none;
  int reason = 0;
};
StreamFailure firstFailedStream(std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile);

// Runs the time steps from the initial state to the end time, a mean conversion
// of 0.999 or the first front (slab), or until it must stop: a failed snapshot
// or write, stepLimit steps, a step too small to advance the clock, a profile
// that leaves the physical domain, or a stop signal (checked once per step, so
// the step in progress is finished). frontFile may be null when the run has no
// reaction.
LoopResult runTimeLoop(const Program& program, Simulation& sim, Profiles& profiles, std::string_view outputFolder,
                       std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile,
                       int stepLimit = maxTimeSteps);

// The first node out of the physical domain: a temperature that is not positive
// or not finite, or a transformed fraction that is not finite; -1 when there is
// none. isTemperature tells which.
int findNonPhysicalNode(const Simulation& sim, std::span<const double> theta, std::span<const double> alpha,
                        bool& isTemperature);
