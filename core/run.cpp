#include "run.h"

#include <cstdio>
#include <string>

#include "command_line.h"
#include "file.h"
#include "help.h"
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
inline constexpr int exitBadCommandLine = 2;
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
  const Duration d = splitDuration(wallClockSeconds() - startSeconds);
  std::fprintf(logFile, texts.duration, d.hours, d.minutes, d.seconds);
  std::printf(texts.duration, d.hours, d.minutes, d.seconds);
}

// What a run owns from start-up to its end, so that every way out closes it.
struct Run {
  explicit Run(Geometry geometry) : sim(geometry) {}

  Simulation sim;
  std::string outputFolder;  // folder of every output but the log, final separator included
  std::string pathBuffer;    // the path being composed
  File logFile;
  File evolutionFile;
  File frontFile;            // only with a reaction
  Profiles profiles;
};

// The log's path (the parameter file's name without extension, plus ".log")
// into run.pathBuffer and the output folder; false, after the messages, when the
// name cannot serve.
bool deriveOutputNames(const Texts& texts, const char* parameterFile, Run& run) {
  const StripResult stripped = stripExtension(parameterFile, run.pathBuffer);
  if (stripped == StripResult::logExtension) std::puts(texts.logExtension);
  if (stripped != StripResult::ok || !directoryOf(parameterFile, run.outputFolder) ||
      run.pathBuffer.size() + 4 >= pathCapacity || run.outputFolder.size() + longestOutputName >= pathCapacity) {
    std::printf(texts.nameRefused, parameterFile);
    return false;
  }
  run.pathBuffer += ".log";
  return true;
}

bool allocateProfiles(const Simulation& sim, Profiles& profiles) {
  return allocateNodeArray(profiles.theta, sim.totalNodes) && allocateNodeArray(profiles.thetaOld, sim.totalNodes) &&
         allocateNodeArray(profiles.thetaNew, sim.totalNodes) && allocateNodeArray(profiles.alpha, sim.totalNodes) &&
         allocateNodeArray(profiles.alphaOld, sim.sampleNodes) && allocateNodeArray(profiles.alphaNew, sim.sampleNodes);
}

// The run end: final snapshot and lines, the slab's peak line and summary,
// the duration, and every file closed in order.
int finishRun(const Program& program, Run& run, LoopResult& loop, double startSeconds) {
  const Texts& texts = program.texts;
  const bool slab = program.geometry == Geometry::slab;
  Simulation& sim = run.sim;
  if (writeProfileSnapshot(program, run.outputFolder, run.profiles.theta, run.profiles.alpha, sim,
                           run.logFile.get()) == SnapshotResult::cannotCreate)
    loop.snapshotFailed = true;
  if (slab)
    std::fprintf(run.logFile.get(), "\n\tTemp. subs max %lg, Temp sup. max %lg derivada %lg\n",
                 loop.peakBoundaryTemperature, loop.peakSurfaceTemperature, loop.peakRate);
  writeEvolutionLine(run.evolutionFile.get(), sim, program.geometry, loop.conversionRate);
  if (slab) {
    // Two closing lines, 100 and 200 steps on, with the sample fully converted.
    for (int line = 0; line < 2; ++line) {
      sim.dimensionlessTime += 100.0 * sim.timeStep;
      sim.elapsedTime = sim.dimensionlessTime * sim.timeScale;
      sim.meanConversion = 1.0;
      sim.boundaryTemperature += sim.dimensionlessHeatingRate * sim.timeStep;
      writeEvolutionLine(run.evolutionFile.get(), sim, program.geometry, 0.0);
    }
  }
  run.evolutionFile.reset();

  // Resum.dat lists the completed runs made in this folder, one line each.
  if (slab && !loop.snapshotFailed) {
    joinPath(run.outputFolder, "Resum.dat", run.pathBuffer);
    const File summaryFile = openFile(run.pathBuffer, "a");
    if (!summaryFile) {
      reportToConsoleAndLog(texts.cannotCreate, run.pathBuffer, run.logFile.get());
      return exitFailure;
    }
    writeSummaryLine(summaryFile.get(), sim, loop.peakBoundaryTemperature, loop.peakSurfaceTemperature);
  }

  reportDuration(texts, startSeconds, run.logFile.get());
  run.frontFile.reset();
  run.logFile.reset();
  run.profiles = Profiles{};
  if (!loop.snapshotFailed) std::puts(texts.normalEnd);
  std::puts(texts.keyPrompt);
  waitForKey();
  return loop.snapshotFailed ? exitFailure : exitSuccess;
}

}  // namespace

int runProgram(const Program& program, int argc, char** argv) {
  const Texts& texts = program.texts;
  const ParsedCommandLine commandLine = parseCommandLine(argc, argv);
  switch (commandLine.status) {
    case CommandLineStatus::missing:
      printUsage(texts);
      waitForKey();
      return exitBadCommandLine;
    case CommandLineStatus::bad:
      std::fprintf(stderr, "%s: %s (see %s --help)\n", texts.programName, commandLine.error.c_str(),
                   texts.programName);
      return exitBadCommandLine;
    case CommandLineStatus::ok:
      break;
  }
  const CommandLine& options = commandLine.options;
  if (options.help) {
    printHelp(program, stdout);
    return exitSuccess;
  }
  if (options.version) {
    printVersion(program, stdout);
    return exitSuccess;
  }
  const double startSeconds = wallClockSeconds();
  const char* parameterFile = options.parameterFile;

  Run run(program.geometry);
  Simulation& sim = run.sim;
  ParameterLines lines;
  if (const ReadResult read = readParameterFile(parameterFile, program.geometry, sim, lines); read != ReadResult::ok) {
    if (read == ReadResult::notRegularFile)
      std::fprintf(stderr, "%s: %s is not a regular file\n", texts.programName, parameterFile);
    if (read == ReadResult::tooLarge)
      std::fprintf(stderr, "%s: %s is larger than a parameter file can be (%zu bytes)\n", texts.programName,
                   parameterFile, maxParameterFileBytes);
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
  if (!deriveOutputNames(texts, parameterFile, run)) {
    waitForKey();
    return exitFailure;
  }

  run.logFile = openFile(run.pathBuffer, "w");
  if (!run.logFile) {
    std::printf(texts.cannotCreate, run.pathBuffer.c_str());
    waitForKey();
    return exitFailure;
  }
  joinPath(run.outputFolder, texts.evolutionFileName, run.pathBuffer);
  run.evolutionFile = openFile(run.pathBuffer, "w");
  if (!run.evolutionFile) {
    reportToConsoleAndLog(texts.cannotCreate, run.pathBuffer, run.logFile.get());
    return exitFailure;
  }
  std::fputs(texts.evolutionHeader, run.evolutionFile.get());

  if (!setUpSimulation(sim, program.geometry)) {
    std::puts(texts.noMemory);
    waitForKey();
    return exitFailure;
  }

  if (sim.hasReaction) {
    joinPath(run.outputFolder, "PropFont.dat", run.pathBuffer);
    run.frontFile = openFile(run.pathBuffer, "w");
    if (!run.frontFile) {
      reportToConsoleAndLog(texts.cannotCreate, run.pathBuffer, run.logFile.get());
      return exitFailure;
    }
    std::fputs(texts.frontHeader, run.frontFile.get());
  }

  Profiles& profiles = run.profiles;
  if (!allocateProfiles(sim, profiles)) {
    std::puts(texts.noMemory);
    std::fputs(texts.noMemory, run.logFile.get());
    waitForKey();
    return exitFailure;
  }

  printParameterReport(program, sim, stdout);
  printParameterReport(program, sim, run.logFile.get());
  fillInitialProfiles(sim, profiles.theta, profiles.alpha, profiles.alphaOld, profiles.alphaNew);

  // A snapshot that cannot be created ends the run: no further steps, but the
  // run end still writes and closes what it can.
  LoopResult loop;
  if (writeProfileSnapshot(program, run.outputFolder, profiles.theta, profiles.alpha, sim, run.logFile.get()) ==
      SnapshotResult::cannotCreate)
    loop.snapshotFailed = true;
  else
    loop = runTimeLoop(program, sim, profiles, run.outputFolder, run.logFile.get(), run.evolutionFile.get(),
                       run.frontFile.get());
  return finishRun(program, run, loop, startSeconds);
}
