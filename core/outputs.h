// Writers of the run's text files: profile snapshots (FrontNNN.dat), the front
// tracker (PropFont.dat), the time-evolution lines and the slab's run summary
// (Resum.dat). They format what the record and the profiles hold; the run driver
// owns and opens the files, except the snapshot files that each call creates.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "program.h"
#include "simulation.h"

inline constexpr int maxSnapshots = 1000;  // Front000.dat .. Front999.dat

enum class SnapshotResult { written, noNumberLeft, cannotCreate, writeFailed };

struct SnapshotWrite {
  SnapshotResult result;
  int number;  // the file's number (snapshotIndex when it was called)
  int reason;  // errno of a failed creation or write, else 0
};

// Writes the next snapshot file Front%03d.dat in outputFolder: one header line,
// then one line per node. Notes it in the log and on the console, then counts it
// and advances nextSnapshotAt by snapshotStep. A file that cannot be created is
// reported on the console and in the log and changes nothing; a file whose lines
// cannot all be written is reported by the result only (the caller names it);
// after 1000 files nothing is done.
SnapshotWrite writeProfileSnapshot(const Program& program, std::string_view outputFolder,
                                   std::span<const double> theta, std::span<const double> alpha, Simulation& sim,
                                   std::FILE* logFile);

// Locates the front, the 0.66 crossing of alpha scanned from the sample's end
// towards node 0, and its rear, the 0.99 crossing behind it, and appends their
// position and width to frontFile. Announces the run's first front on the
// console and sets frontCreated. Does nothing without a reaction.
void trackFront(const Program& program, std::span<const double> alpha, Simulation& sim, std::FILE* frontFile);

// One line of the time-evolution file: time (s), furnace temperature (slab: C,
// radial: K), conversion rate per second and mean conversion. rate is per unit
// dimensionless time for the slab and already per second for the cylinder.
void writeEvolutionLine(std::FILE* file, const Simulation& sim, Geometry geometry, double rate);

// A wall-clock duration in whole hours, minutes and seconds (truncated).
struct Duration {
  int hours;
  int minutes;
  int seconds;
};
Duration splitDuration(double seconds);

// The slab's run summary: 16 numbers on one line.
void writeSummaryLine(std::FILE* file, const Simulation& sim, double peakBoundaryTemperature,
                      double peakSurfaceTemperature);
