#include "run.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "file.h"
#include "outputs.h"
#include "parameters.h"
#include "paths.h"
#include "platform.h"
#include "report.h"
#include "setup.h"
#include "time_loop.h"

namespace {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr std::size_t longestOutputName = 13;  // "FracTrans.dat", "Avg_alpha.dat"

void printUsage(const Texts& texts) {
  for (int i = 0; i < texts.usageLineCount; ++i) std::puts(texts.usage[i]);
}

// A start-up failure after the log was opened: the message ends the log too.
void reportToConsoleAndLog(const char* format, const std::string& path, std::FILE* logFile) {
  std::printf(format, path.c_str());
  std::fprintf(logFile, format, path.c_str());
}

void reportDuration(const Texts& texts, double startSeconds, std::FILE* logFile) {
  const double E = wallClockSeconds() - startSeconds;
  const int h = static_cast<int>(std::floor(E / 3600.0));
  const int m = static_cast<int>(std::floor((E - 3600.0 * h) / 60.0));
  const int s = static_cast<int>(E - 60.0 * m - 3600.0 * h);
  std::fprintf(logFile, texts.duration, h, m, s);
  std::printf(texts.duration, h, m, s);
}

}  // namespace

int runProgram(const Program& program, int argc, char** argv) {
  const Texts& texts = program.texts;
  const bool slab = program.geometry == Geometry::slab;
  if (argc < 2) {
    printUsage(texts);
    waitForKey();
    return exitFailure;
  }
  const double startSeconds = wallClockSeconds();
  const char* parameterFile = argv[1];

  Simulation sim(program.geometry);
  ParameterLines lines;
  if (!readParameterFile(parameterFile, program.geometry, sim, lines)) {
    std::printf(texts.openFailed, parameterFile);
    printUsage(texts);
    waitForKey();
    return exitFailure;
  }
  if (const auto invalid = findInvalidParameter(sim, lines)) {
    std::printf(texts.invalidValue, invalid->line, parameterFile, invalid->value.c_str());
    waitForKey();
    return exitFailure;
  }

  // Output names: the log beside the parameter file, every other file in its folder.
  std::string pathBuffer;
  std::string outputFolder;
  const StripResult stripped = stripExtension(parameterFile, pathBuffer);
  if (stripped == StripResult::logExtension) std::puts(texts.logExtension);
  if (stripped != StripResult::ok || !directoryOf(parameterFile, outputFolder) ||
      pathBuffer.size() + 4 >= pathCapacity || outputFolder.size() + longestOutputName >= pathCapacity) {
    std::printf(texts.nameRefused, parameterFile);
    waitForKey();
    return exitFailure;
  }

  pathBuffer += ".log";
  File logFile = openFile(pathBuffer, "w");
  if (!logFile) {
    std::printf(texts.cannotCreate, pathBuffer.c_str());
    waitForKey();
    return exitFailure;
  }
  joinPath(outputFolder, texts.evolutionFileName, pathBuffer);
  File evolutionFile = openFile(pathBuffer, "w");
  if (!evolutionFile) {
    reportToConsoleAndLog(texts.cannotCreate, pathBuffer, logFile.get());
    return exitFailure;
  }
  std::fputs(texts.evolutionHeader, evolutionFile.get());

  if (!setUpSimulation(sim, program.geometry)) {
    std::puts(texts.noMemory);
    waitForKey();
    return exitFailure;
  }

  File frontFile;
  if (sim.hasReaction) {
    joinPath(outputFolder, "PropFont.dat", pathBuffer);
    frontFile = openFile(pathBuffer, "w");
    if (!frontFile) {
      reportToConsoleAndLog(texts.cannotCreate, pathBuffer, logFile.get());
        return exitFailure;
    }
    std::fputs(texts.frontHeader, frontFile.get());
  }

  Profiles profiles;
  if (!allocateNodeArray(profiles.theta, sim.totalNodes) || !allocateNodeArray(profiles.thetaOld, sim.totalNodes) ||
      !allocateNodeArray(profiles.thetaNew, sim.totalNodes) || !allocateNodeArray(profiles.alpha, sim.totalNodes) ||
      !allocateNodeArray(profiles.alphaOld, sim.sampleNodes) || !allocateNodeArray(profiles.alphaNew, sim.sampleNodes)) {
    std::puts(texts.noMemory);
    std::fputs(texts.noMemory, logFile.get());
    waitForKey();
    return exitFailure;
  }

  printParameterReport(program, sim, stdout);
  printParameterReport(program, sim, logFile.get());
  fillInitialProfiles(sim, profiles.theta, profiles.alpha, profiles.alphaOld, profiles.alphaNew);

  // A snapshot that cannot be created ends the run: no further steps, but the
  // run end still writes and closes what it can.
  LoopResult loop;
  if (writeProfileSnapshot(program, outputFolder, profiles.theta, profiles.alpha, sim, logFile.get()) ==
      SnapshotResult::cannotCreate)
    loop.snapshotFailed = true;
  else
    loop = runTimeLoop(program, sim, profiles, outputFolder, logFile.get(), evolutionFile.get(), frontFile.get());

  // Run end.
  if (writeProfileSnapshot(program, outputFolder, profiles.theta, profiles.alpha, sim, logFile.get()) ==
      SnapshotResult::cannotCreate)
    loop.snapshotFailed = true;
  if (slab)
    std::fprintf(logFile.get(), "\n\tTemp. subs max %lg, Temp sup. max %lg derivada %lg\n", loop.peakBoundaryTemperature,
                 loop.peakSurfaceTemperature, loop.peakRate);
  writeEvolutionLine(evolutionFile.get(), sim, program.geometry, loop.conversionRate);
  if (slab) {
    // Two closing lines, 100 and 200 steps on, with the sample fully converted.
    for (int line = 0; line < 2; ++line) {
      sim.dimensionlessTime += 100.0 * sim.timeStep;
      sim.elapsedTime = sim.dimensionlessTime * sim.timeScale;
      sim.meanConversion = 1.0;
      sim.boundaryTemperature += sim.dimensionlessHeatingRate * sim.timeStep;
      writeEvolutionLine(evolutionFile.get(), sim, program.geometry, 0.0);
    }
  }
  evolutionFile.reset();

  // Resum.dat lists the completed runs made in this folder, one line each.
  if (slab && !loop.snapshotFailed) {
    joinPath(outputFolder, "Resum.dat", pathBuffer);
    const File summaryFile = openFile(pathBuffer, "a");
    if (!summaryFile) {
      reportToConsoleAndLog(texts.cannotCreate, pathBuffer, logFile.get());
        return exitFailure;
    }
    writeSummaryLine(summaryFile.get(), sim, loop.peakBoundaryTemperature, loop.peakSurfaceTemperature);
  }

  reportDuration(texts, startSeconds, logFile.get());
  frontFile.reset();
  logFile.reset();
  profiles = Profiles{};
  if (!loop.snapshotFailed) std::puts(texts.normalEnd);
  std::puts(texts.keyPrompt);
  waitForKey();
  return loop.snapshotFailed ? exitFailure : exitSuccess;
}
