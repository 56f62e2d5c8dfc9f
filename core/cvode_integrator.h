// An alternative time integrator of the same semi-discrete model: variable-order
// BDF with error control (SUNDIALS CVODE), Newton iteration with a banded direct
// solver and an analytic Jacobian, the furnace temperature a continuous function
// of time. Snapshots, time-evolution lines and front lines are written from
// CVODE's dense output at their exact thresholds; the run ends at the end time,
// at a mean conversion of 0.999 (located by CVODE's root finding) or, in the
// slab, at the first front (the front tracker's condition, located by bisection
// on the dense output). The slab's peak conversion rate is located by root
// finding on the rate's slope.
#pragma once

#include <cstdio>
#include <string_view>

#include "program.h"
#include "simulation.h"
#include "time_loop.h"

struct CvodeTolerances {
  double relative = 1e-6;   // rtol
  double absolute = 1e-10;  // atol, in the dimensionless units of theta and alpha
};

// Runs the model from the initial profiles in profiles.theta and profiles.alpha
// to the end of the run and leaves the final state there, like runTimeLoop. Also
// writes to the log (and the console) which integrator ran and CVODE's
// statistics. A failure of CVODE is reported on standard error and in the log
// and sets integrationFailed.
LoopResult runCvodeLoop(const Program& program, Simulation& sim, Profiles& profiles, std::string_view outputFolder,
                        std::FILE* logFile, std::FILE* evolutionFile, std::FILE* frontFile,
                        const CvodeTolerances& tolerances);

// Whether the front tracker would place a front in alpha (the condition on which
// it writes a line), without writing anything.
bool frontPresent(const Simulation& sim, const double* alpha);
