// The CVODE integrator's cost without the process around it: the run as a
// library call (runSimulation) into a MemoryRecorder, no files, at the settings
// that accuracy_cost_bench finds cheapest for 1 % and 0.1 % error of its two
// answers (slab: the ignition time of bench/film_on_plate_ignition.txt; radial:
// the front velocity between 0.4 and 0.8 of the radius of
// bench/core_in_shell_front.txt), atol = 1e-4 rtol. The difference from
// accuracy_cost_bench's figures is the process: its start, the parameter file,
// the text files and the console. The counters give the answer's error
// against the converged references of accuracy_cost_bench (CVODE at rtol 1e-9,
// atol 1e-13: slab extrapolated from 1201 and 2401 nodes, first order; radial
// from 1601 and 3201 nodes, second order).
//   build/bench/cvode_call_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "memory_recorder.h"
#include "parameters.h"
#include "program.h"
#include "run_simulation.h"

namespace {

// The references (see above), measured with this build's programs.
constexpr double slabIgnitionSeconds = SLAB_REFERENCE;
constexpr double radialFrontVelocity = RADIAL_REFERENCE;  // m/s
constexpr double coreRadius = 0.005;                      // m

// The parameter file with the grid of line 2 replaced.
Parameters parametersOf(const char* file, Geometry geometry, int nodes) {
  std::ifstream in(std::string(BENCH_DIR) + "/" + file);
  std::ostringstream text;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 2) line = std::to_string(nodes) + line.substr(line.find('\t'));
    text << line << '\n';
  }
  Parameters parameters;
  ParameterLines lines;
  readParameterText(text.str(), geometry, parameters, lines);
  return parameters;
}

double passingTime(const MemoryRecorder& r, double radius) {
  for (std::size_t k = 1; k < r.frontSeconds.size(); ++k)
    if (r.frontPositions[k - 1] < radius && r.frontPositions[k] >= radius)
      return r.frontSeconds[k - 1] + (radius - r.frontPositions[k - 1]) /
                                         (r.frontPositions[k] - r.frontPositions[k - 1]) *
                                         (r.frontSeconds[k] - r.frontSeconds[k - 1]);
  return NAN;
}

void cvodeCall(benchmark::State& state, bool slab, int nodes, double rtol) {
  const Program& program = slab ? flatfrontProgram : roundfrontProgram;
  const Parameters parameters = parametersOf(slab ? "film_on_plate_ignition.txt" : "core_in_shell_front.txt",
                                             program.geometry, nodes);
  RunOptions options;
  options.integrator = Integrator::cvode;
  options.relativeTolerance = rtol;
  options.absoluteTolerance = 1e-4 * rtol;
  double answer = NAN;
  for (auto _ : state) {
    MemoryRecorder recorder;
    const RunOutcome outcome = runSimulation(program, parameters, options, recorder);
    if (outcome.end != RunEnd::complete) {
      state.SkipWithError("the run did not end normally");
      return;
    }
    answer = slab ? (recorder.frontSeconds.empty() ? NAN : recorder.frontSeconds.front())
                  : 0.4 * coreRadius / (passingTime(recorder, 0.8 * coreRadius) - passingTime(recorder, 0.4 * coreRadius));
  }
  state.counters["nodes"] = nodes;
  state.counters["rtol"] = rtol;
  state.counters["error"] = std::fabs(answer / (slab ? slabIgnitionSeconds : radialFrontVelocity) - 1.0);
}

}  // namespace

BENCHMARK_CAPTURE(cvodeCall, FilmOnPlateIgnitionTime_1pct, true, 16, 1e-2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cvodeCall, FilmOnPlateIgnitionTime_0_1pct, true, 121, 1e-4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cvodeCall, CoreInShellFrontVelocity_1pct, false, 151, 1e-3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cvodeCall, CoreInShellFrontVelocity_0_1pct, false, 401, 3e-5)->Unit(benchmark::kMillisecond);
