#include "outputs.h"

#include <cerrno>
#include <cmath>

#include "file.h"
#include "number_format.h"
#include "paths.h"

namespace {

inline constexpr double frontLevel = 0.66;        // alpha at the front
inline constexpr double rearLevel = 0.99;         // alpha at the front's rear
inline constexpr double crossingThreshold = 6e-15;  // smallest neighbour difference worth interpolating

// The writers that print a line per node or per step compose each line in a
// buffer, as printf would print it, and hand it to the stream in one fwrite, so
// that the stream's error flag still records a failed write.

// One line of values in "%lg", separated by single spaces.
template <std::size_t N>
void writeGeneralLine(std::FILE* out, const double (&values)[N]) {
  char line[N * (maxGeneralLength + 1) + 1];
  char* end = line;
  for (std::size_t k = 0; k < N; ++k) {
    if (k > 0) *end++ = ' ';
    end = formatGeneral(end, values[k]);
  }
  *end++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), out);
}

// Position of the crossing of level between node i (above it) and node i + 1.
double crossing(std::span<const double> alpha, int i, double level, double dx) {
  const double d = alpha[i] - alpha[i + 1];
  return ((i + 1) - (level - alpha[i + 1]) / d) * dx;
}

void writeSlabRows(std::FILE* out, std::span<const double> theta, std::span<const double> alpha,
                   const Simulation& sim) {
  const int n = sim.totalNodes;
  const int ns = sim.sampleNodes;
  const double dx = sim.spaceStep;
  const double Tsc = sim.temperatureScale;
  const double Lsc = sim.lengthScale;
  const double curvatureScale = Tsc / Lsc / Lsc;
  const double bT = sim.boundaryTemperature;
  const double substrateDrop = sim.substrateHeatingDropDimensionless;
  const double sampleDrop = sim.sampleHeatingDropDimensionless;
  auto curvature = [&](int i) { return ((theta[i - 1] + theta[i + 1]) - 2.0 * theta[i]) / dx / dx * curvatureScale; };

  writeGeneralLine(out, {0.0, 0.0, theta[0], theta[0] * Tsc - celsiusOffset, alpha[0], 0.0,
                         bT - substrateDrop - sampleDrop});
  for (int i = 1; i <= ns - 2; ++i) {
    const double x = i * dx;
    const double f = 1.0 - x / sim.sampleLength;
    const double noReaction = (bT - substrateDrop) - 2.0 * sampleDrop * f + sampleDrop * (f * f);
    writeGeneralLine(out, {x, x * Lsc, theta[i], theta[i] * Tsc - celsiusOffset, alpha[i], curvature(i), noReaction});
  }
  const double K1 = -(sim.sampleConductivity * sim.sampleLength / sim.substrateConductivity +
                      sim.substrateLength / sim.diffusivityRatio) *
                    sim.dimensionlessHeatingRate;
  const double K2 = sim.dimensionlessHeatingRate * 0.5 / sim.diffusivityRatio;
  for (int i = ns - 1; i <= n - 2; ++i) {
    const double x = i * dx;
    const double l = sim.substrateLength + sim.sampleLength - x;
    writeGeneralLine(out, {x, x * Lsc, theta[i], theta[i] * Tsc - celsiusOffset, 0.0, curvature(i),
                           bT + K1 * l + K2 * (l * l)});
  }
  writeGeneralLine(out, {(n - 1) * dx, Lsc * dx * (n - 1), theta[n - 1], theta[n - 1] * Tsc - celsiusOffset,
                         alpha[n - 1], 0.0, bT});
}

void writeRadialRows(std::FILE* out, std::span<const double> theta, std::span<const double> alpha,
                     const Simulation& sim) {
  const double dx = sim.spaceStep;
  const double Tsc = sim.temperatureScale;
  const double Lsc = sim.lengthScale;
  writeGeneralLine(out, {0.0, 0.0, theta[0], theta[0] * Tsc, alpha[0]});
  for (int i = 1; i < sim.totalNodes; ++i) {
    const double x = i * dx;
    const double conversion = i <= sim.sampleNodes - 2 ? alpha[i] : 0.0;
    writeGeneralLine(out, {x, x * Lsc, theta[i], theta[i] * Tsc, conversion});
  }
}

}  // namespace

SnapshotWrite writeProfileSnapshot(const Program& program, std::string_view outputFolder,
                                   std::span<const double> theta, std::span<const double> alpha, Simulation& sim,
                                   std::FILE* logFile) {
  const Texts& texts = program.texts;
  const int number = sim.snapshotIndex;
  if (number >= maxSnapshots) return {SnapshotResult::noNumberLeft, number, 0};
  // Fixed buffers: this runs inside the time loop, which allocates nothing.
  char fileName[pathCapacity];
  char path[pathCapacity];
  formatPath(fileName, "Front%03d.dat", number);
  if (!formatPath(path, "%.*s%s", static_cast<int>(outputFolder.size()), outputFolder.data(), fileName)) {
    std::printf(texts.cannotCreate, path);  // the run refuses such a folder at start-up
    std::fprintf(logFile, texts.cannotCreate, path);
    return {SnapshotResult::cannotCreate, number, ENAMETOOLONG};
  }
  File file(std::fopen(path, "w"));
  if (!file) {
    const int reason = errno;
    std::printf(texts.cannotCreate, path);
    std::fprintf(logFile, texts.cannotCreate, path);
    return {SnapshotResult::cannotCreate, number, reason};
  }
  std::fprintf(logFile, texts.snapshotLog, fileName, sim.elapsedTime, sim.meanConversion);
  std::printf(texts.snapshotConsole, fileName);
  std::fprintf(file.get(), texts.snapshotHeader, sim.meanConversion);
  if (program.geometry == Geometry::slab)
    writeSlabRows(file.get(), theta, alpha, sim);
  else
    writeRadialRows(file.get(), theta, alpha, sim);
  // Every line must be on the disk before the snapshot counts as written.
  if (const int reason = closeFile(file); reason != 0) return {SnapshotResult::writeFailed, number, reason};
  ++sim.snapshotIndex;
  sim.nextSnapshotAt += sim.snapshotStep;
  return {SnapshotResult::written, number, 0};
}

void trackFront(const Program& program, std::span<const double> alpha, Simulation& sim, std::FILE* frontFile) {
  if (!sim.hasReaction) return;
  const int ns = sim.sampleNodes;
  const double dx = sim.spaceStep;

  int front = -1;
  double frontPosition = 0.0;
  for (int i = ns - 1; i >= 0; --i) {
    if (!(alpha[i] > frontLevel)) continue;
    if (i == ns - 1) return;  // the sample's far end has already reacted
    if (alpha[i] - alpha[i + 1] > crossingThreshold) {
      front = i;
      frontPosition = crossing(alpha, i, frontLevel, dx);
      break;
    }
  }
  if (front < 2) return;

  int rear = -1;
  double rearPosition = 0.0;
  for (int j = front - 1; j >= 0; --j) {
    if (alpha[j] > rearLevel) {
      rear = j;
      rearPosition = alpha[j] - alpha[j + 1] > crossingThreshold ? crossing(alpha, j, rearLevel, dx) : j * dx;
      break;
    }
  }
  if (rear < 0) return;

  // "%lf %lg %lg %lg %lg\n"
  const bool slab = program.geometry == Geometry::slab;
  const double values[] = {slab ? sim.boundaryTemperature : sim.boundaryTemperature * sim.temperatureScale,
                           sim.meanConversion, slab ? frontPosition : frontPosition * sim.lengthScale,
                           slab ? frontPosition - rearPosition : (frontPosition - rearPosition) * sim.lengthScale};
  char line[maxFixedLength + 4 * (maxGeneralLength + 1) + 1];
  char* end = formatFixed(line, sim.elapsedTime);
  for (double v : values) {
    *end++ = ' ';
    end = formatGeneral(end, v);
  }
  *end++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), frontFile);
  if (!sim.frontCreated) {
    sim.frontCreated = true;
    std::puts(program.texts.frontNotice);
  }
}

void writeEvolutionLine(std::FILE* file, const Simulation& sim, Geometry geometry, double rate) {
  // "%17.11lg\t%17.11lg\t%lg\t%lg\n"
  const bool slab = geometry == Geometry::slab;
  const double furnace = slab ? sim.temperatureScale * sim.boundaryTemperature - celsiusOffset
                              : sim.temperatureScale * sim.boundaryTemperature;
  char line[4 * (maxGeneralLength + 1) + 1];
  char* end = formatGeneral(line, sim.elapsedTime, 17, 11);
  *end++ = '\t';
  end = formatGeneral(end, furnace, 17, 11);
  *end++ = '\t';
  end = formatGeneral(end, slab ? rate / sim.timeScale : rate);
  *end++ = '\t';
  end = formatGeneral(end, sim.meanConversion);
  *end++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), file);
}

Duration splitDuration(double E) {
  const int h = static_cast<int>(std::floor(E / 3600.0));
  const int m = static_cast<int>(std::floor((E - 3600.0 * h) / 60.0));
  const int s = static_cast<int>(E - 60.0 * m - 3600.0 * h);
  return {h, m, s};
}

void writeSummaryLine(std::FILE* file, const Simulation& sim, double peakBoundaryTemperature,
                      double peakSurfaceTemperature) {
  const double factor = sim.dimensionlessHeatingRate > 0.0 ? 2.4464 : 0.69314;
  const double observedReactionTime = std::exp(1.0 / peakSurfaceTemperature) / sim.dimensionlessHeatCapacity * factor;
  const double pT = sim.peakTemperature;
  std::fprintf(file, "%lg %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg %lg\n", sim.dimensionlessHeatCapacity,
               sim.temperatureScale, sim.timeScale, sim.lengthScale, sim.heatingRate * 60.0, sim.sampleThickness,
               sim.sampleLength, sim.temperatureScale * peakBoundaryTemperature,
               sim.temperatureScale * peakSurfaceTemperature, sim.temperatureScale * pT,
               sim.temperatureScale * sim.adiabaticTemperature, sim.sampleLengthSquared, observedReactionTime,
               sim.reactionTimeAtPeak, sim.reactionTimeAtAdiabatic,
               std::exp(-1.0 / pT) * (sim.sampleLength * sim.sampleLength) / (pT * pT));
}
