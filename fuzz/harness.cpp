#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

void fuzzCheckFailed(const char* condition, const char* file, int line, const char* format, ...) {
  std::fprintf(stderr, "\n%s:%d: invariant failed: %s\n  ", file, line, condition);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

void silenceStandardOutput() {
  static const bool done = [] {
    if (std::getenv("FRONT_FUZZ_VERBOSE") != nullptr) return true;
    std::fflush(stdout);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      ::dup2(devNull, STDOUT_FILENO);
      ::close(devNull);
    }
    return true;
  }();
  (void)done;
}

const std::string& scratchFolder() {
  static const std::string folder = [] {
    namespace fs = std::filesystem;
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "frontsim_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("frontsim fuzz: cannot create a scratch folder");
      std::abort();
    }
    // Removed when the process ends normally; libFuzzer ends with exit().
    static const struct Remover {
      std::string path;
      ~Remover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } remover{pattern};
    return pattern + "/";
  }();
  return folder;
}
