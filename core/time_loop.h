// Time stepping of a run. Each step is a fixed-point iteration between the
// reaction update (exact for a temperature linear in time over the step) and
// the implicit heat step, until the temperature profile changes by no more than
// the tolerance. An attempt that needs a seventh iteration restarts with half
// the step; a step that converged in few iterations lengthens the next by 10 %.
#pragma once

#include <cstdio>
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

// What the run end needs from the loop.
struct LoopResult {
  double conversionRate = 0.0;           // of the last step: slab per unit tau, radial per second
  double peakRate = -1e15;               // slab: largest conversion rate, per unit tau
  double peakBoundaryTemperature = 0.0;  // slab: furnace temperature at that step, dimensionless
  double peakSurfaceTemperature = 0.0;   // slab: theta[0] at that step
  int steps = 0;                         // time steps taken
  bool snapshotFailed = false;           // a snapshot file could not be created; the run stopped there
  bool integrationFailed = false;        // the CVODE integrator failed; the run stopped there
};

// Runs the time steps from the initial state to the end time, a mean conversion
// of 0.999, the first front (slab), a failed snapshot, or maxTimeSteps steps.
// frontFile may be null when the run has no reaction.
LoopResult runTimeLoop(const Program& program, Simulation& sim, Profiles& profiles, std::string_view outputFolder,
                       std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile);
