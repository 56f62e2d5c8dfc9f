// Time to accuracy of the two integrators, whole runs as processes: the CPU
// time of the cheapest run (over grids and integrator settings) whose answer is
// within 1 % and within 0.1 % of a converged reference. Two answers:
//  - slab: the ignition time (the first front) of a 3 mm film on a 1 mm plate
//    heated at 20 K/min (bench/film_on_plate_ignition.txt);
//  - radial: the velocity of the front between 0.4 and 0.8 of the radius in a
//    5 mm core in a 0.5 mm shell (bench/core_in_shell_front.txt, run to 6 s).
// The default scheme is made more accurate by a smaller largest mesh ratio
// (line 3), CVODE by a smaller rtol (atol = 1e-4 rtol, as a user scaling both);
// both on grids from coarse to fine on which every layer is a whole number of
// steps (the grid rounds the plate's or the shell's thickness to whole steps,
// an error of up to half a step that would add its own jumps to the grid's
// error: on the slab's grids of 101, 201, 401, 801 nodes the ignition time
// went -2.1e-3, -1.6e-3, -5.3e-4, -4.1e-4). The reference is extrapolated from
// CVODE at rtol 1e-9 on the two finest grids with the order that the answer
// shows: the slab's ignition time converges with the step (it moves 0.385,
// 0.192, 0.096, 0.048, 0.024 s from 76 to 2401 nodes, each grid halving the
// step), the radial velocity with its square. Every setting is run once
// to find its error and cost (untimed), then the cheapest one meeting each
// target is timed, 21 runs whose median is the figure to quote; the counters
// give its grid, setting and error. FLATFRONT and ROUNDFRONT, when set, name
// other builds of the programs (before/after).
//   build/bench/accuracy_cost_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "whole_run.h"

namespace {

namespace fs = std::filesystem;

struct FrontLine {
  double time, furnace, conversion, position, width;
};

std::vector<FrontLine> frontLines(const fs::path& folder) {
  std::ifstream in(folder / "PropFont.dat");
  std::string header;
  std::getline(in, header);
  std::vector<FrontLine> lines;
  FrontLine f{};
  while (in >> f.time >> f.furnace >> f.conversion >> f.position >> f.width) lines.push_back(f);
  return lines;
}

double ignitionTime(const std::vector<FrontLine>& fronts) { return fronts.empty() ? NAN : fronts.front().time; }

// The time at which the front lines pass radius r, interpolated between lines.
double passingTime(const std::vector<FrontLine>& fronts, double r) {
  for (std::size_t k = 1; k < fronts.size(); ++k)
    if (fronts[k - 1].position < r && fronts[k].position >= r)
      return fronts[k - 1].time + (r - fronts[k - 1].position) / (fronts[k].position - fronts[k - 1].position) *
                                      (fronts[k].time - fronts[k - 1].time);
  return NAN;
}

constexpr double coreRadius = 0.005;  // m
double frontVelocity(const std::vector<FrontLine>& fronts) {
  return 0.4 * coreRadius / (passingTime(fronts, 0.8 * coreRadius) - passingTime(fronts, 0.4 * coreRadius));
}

struct Problem {
  const char* name;
  const char* variable;  // environment variable naming another build
  const char* built;
  const char* parameterFile;
  double (*answer)(const std::vector<FrontLine>&);
  std::vector<int> grids;        // sample nodes, coarse to fine
  int referenceNodes;            // the reference: from this grid and the one with half its step
  int order;                     // of the answer's convergence with the step
  std::vector<double> meshRatios;
};

// The 1 mm plate under the 3 mm film is a whole number of steps when the
// film's node count less one is a multiple of 3; the 0.5 mm shell around the
// 5 mm core when it is a multiple of 10. The grids are close enough together
// that the cheapest one meeting a target is near the coarsest that can: a
// user picks the grid for the accuracy wanted, not from a short list.
const Problem slabIgnition{"FilmOnPlateIgnitionTime",
                           "FLATFRONT",
                           FLATFRONT_EXE,
                           "film_on_plate_ignition.txt",
                           ignitionTime,
                           {10, 16, 22, 31, 46, 61, 76, 100, 121, 151, 226, 301, 601, 1201},
                           1201,
                           1,
                           {1e5, 1e4, 1e3, 1e2, 10, 1}};
const Problem radialFront{"CoreInShellFrontVelocity",
                          "ROUNDFRONT",
                          ROUNDFRONT_EXE,
                          "core_in_shell_front.txt",
                          frontVelocity,
                          {31, 51, 101, 151, 201, 301, 401, 801, 1601},
                          1601,
                          2,
                          {100, 10, 1, 0.1, 0.01}};
constexpr double searchBudget = 20.0;  // CPU seconds: settings beyond a run this long are not tried

struct Setting {
  int nodes = 0;
  bool cvode = false;
  double value = 0.0;  // rtol or mesh ratio
};

std::string program(const Problem& p) {
  const char* chosen = std::getenv(p.variable);
  return chosen ? chosen : p.built;
}

// The problem's parameter file with the grid (line 2) and, for the default
// scheme, the largest mesh ratio (line 3) of the setting.
void writeParameters(const Problem& p, const Setting& s, const fs::path& file) {
  std::ifstream in(fs::path(BENCH_DIR) / p.parameterFile);
  std::ofstream out(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string comment = line.substr(line.find('\t') == std::string::npos ? line.size() : line.find('\t'));
    std::ostringstream value;
    if (number == 2) value << s.nodes << comment;
    else if (number == 3 && !s.cvode) value << s.value << comment;
    else value << line;
    out << value.str() << '\n';
  }
}

struct Outcome {
  double answer = NAN;
  double cpuSeconds = NAN;
};

Outcome run(const Problem& p, const Setting& s) {
  const ScratchFolder folder;
  const fs::path file = folder.path / "p.txt";
  writeParameters(p, s, file);
  std::vector<std::string> arguments;
  if (s.cvode) {
    std::ostringstream rtol, atol;
    rtol << s.value;
    atol << s.value * 1e-4;
    arguments = {"--integrator", "cvode", "--rtol", rtol.str(), "--atol", atol.str()};
  }
  const WholeRun whole = runWhole(program(p), arguments, file, folder.path);
  if (!whole.exitedNormally) return {};
  return {p.answer(frontLines(folder.path)), whole.cpuSeconds};
}

double reference(const Problem& p) {
  static std::map<const Problem*, double> cache;
  if (!cache.count(&p)) {
    const double coarse = run(p, {p.referenceNodes, true, 1e-9}).answer;
    const double fine = run(p, {2 * p.referenceNodes - 1, true, 1e-9}).answer;
    cache[&p] = fine + (fine - coarse) / (std::pow(2.0, p.order) - 1.0);
  }
  return cache[&p];
}

struct Trial {
  Setting setting;
  double error;
  double cpuSeconds;
};

// Every setting of one integrator, from coarse to fine, each run once.
const std::vector<Trial>& trials(const Problem& p, bool cvode) {
  static std::map<std::pair<const Problem*, bool>, std::vector<Trial>> cache;
  auto [it, fresh] = cache.try_emplace({&p, cvode});
  if (!fresh) return it->second;
  const double exact = reference(p);
  const std::vector<double> rtols = {1e-2, 3e-3, 1e-3, 3e-4, 1e-4, 3e-5, 1e-5, 3e-6, 1e-6, 3e-7, 1e-7};
  for (const int nodes : p.grids) {
    for (const double value : cvode ? rtols : p.meshRatios) {
      const Outcome o = run(p, {nodes, cvode, value});
      // A run of a few milliseconds varies by a third from one start to the
      // next: its cost is the least of three runs.
      double cost = o.cpuSeconds;
      for (int again = 0; again < 2 && cost < 1.0; ++again)
        cost = std::fmin(cost, run(p, {nodes, cvode, value}).cpuSeconds);
      it->second.push_back({{nodes, cvode, value}, std::fabs(o.answer / exact - 1.0), cost});
      if (!(o.cpuSeconds < searchBudget)) break;
    }
  }
  return it->second;
}

void timeToAccuracy(benchmark::State& state, const Problem& p, bool cvode, double target) {
  const Trial* best = nullptr;
  for (const Trial& t : trials(p, cvode))
    if (t.error <= target && (!best || t.cpuSeconds < best->cpuSeconds)) best = &t;
  if (!best) {
    state.SkipWithError("no setting tried meets the target");
    return;
  }
  for (auto _ : state) {
    const Outcome o = run(p, best->setting);
    state.SetIterationTime(o.cpuSeconds);
  }
  state.counters["nodes"] = best->setting.nodes;
  state.counters[cvode ? "rtol" : "mesh_ratio"] = best->setting.value;
  state.counters["error"] = best->error;
}

void registerAll() {
  for (const Problem* p : {&slabIgnition, &radialFront})
    for (const double target : {1e-2, 1e-3})
      for (const bool cvode : {false, true}) {
        const std::string name =
            std::string(p->name) + (target == 1e-2 ? "/1%/" : "/0.1%/") + (cvode ? "cvode" : "default");
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { timeToAccuracy(s, *p, cvode, target); })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(21)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
      }
}

const int registered = (registerAll(), 0);

}  // namespace
