// Set-up of a run: the grid (both thicknesses rounded to whole steps), the scales
// (Arrhenius ones with a reaction: E/R, the reaction time Cd/A and the diffusion
// length over it; the sample's thickness, diffusion time and one kelvin without),
// every dimensionless and derived quantity, the initial state and the output
// schedule.
#pragma once

#include <span>
#include <vector>

#include "simulation.h"

// Makes array hold count doubles (zeroed). False when the count is not positive,
// when its size in bytes does not fit in 32 bits, or when memory runs out.
bool allocateNodeArray(std::vector<double>& array, long long count);

// Turns the record as read from the parameter file into the dimensionless
// problem. False when the solver arrays cannot be allocated (the grid is too
// large); the record is then only partly set up. Runs once per record.
bool setUpSimulation(Simulation& sim, Geometry geometry);

// Initial profiles: uniform temperature and conversion, and the ignition zone
// at node 0, fully transformed at the adiabatic temperature. theta and alpha
// have totalNodes entries, alphaOld and alphaNew sampleNodes.
void fillInitialProfiles(const Simulation& sim, std::span<double> theta, std::span<double> alpha,
                         std::span<double> alphaOld, std::span<double> alphaNew);
