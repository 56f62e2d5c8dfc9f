// CPU time of whole runs of both programs, each started as a process on a copy
// of a parameter file in bench/ in a fresh temporary folder: the slab ignition
// run (1201 + 400 nodes, mesh ratio 5, about 596,000 steps, close to a minute)
// and a radial front on 1001 nodes. The time reported is the child's user and
// system CPU time, so a busy machine inflates it less than wall time. The
// environment variables FLATFRONT and ROUNDFRONT, when set, name other builds of
// the programs (for a before/after comparison).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs program on a copy of parameterFile in a fresh folder; CPU seconds, or -1.
double runCpuSeconds(const std::string& program, const fs::path& parameterFile) {
  char pattern[] = "/tmp/frontbench-XXXXXX";
  if (!::mkdtemp(pattern)) return -1.0;
  const fs::path folder = pattern;
  fs::copy_file(parameterFile, folder / parameterFile.filename());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string argument = (folder / parameterFile.filename()).string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = 0;
  double seconds = -1.0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  }
  posix_spawn_file_actions_destroy(&actions);
  fs::remove_all(folder);
  return seconds;
}

void wholeRun(benchmark::State& state, const char* variable, const char* built, const char* parameterFile) {
  const char* chosen = std::getenv(variable);
  const std::string program = chosen ? chosen : built;
  state.SetLabel(program);
  for (auto _ : state) {
    const double seconds = runCpuSeconds(program, fs::path(BENCH_DIR) / parameterFile);
    if (seconds < 0.0) {
      state.SkipWithError("the run failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_SlabIgnitionRun(benchmark::State& state) { wholeRun(state, "FLATFRONT", FLATFRONT_EXE, "slab_ignition.txt"); }
void BM_RadialFrontRun(benchmark::State& state) { wholeRun(state, "ROUNDFRONT", ROUNDFRONT_EXE, "radial_front.txt"); }

}  // namespace

BENCHMARK(BM_SlabIgnitionRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RadialFrontRun)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
