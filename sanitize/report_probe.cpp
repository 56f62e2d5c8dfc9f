// Makes one sanitizer report on purpose, for the test that a report ends a
// process of the sanitizer build with status 99:
//   report_probe address     reads past the end of a heap block
//   report_probe undefined   overflows a signed integer
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "address") == 0) {
    volatile char* block = new char[4];
    const int past = block[argc + 2];
    delete[] block;
    return past;
  }
  if (argc == 2 && std::strcmp(argv[1], "undefined") == 0) {
    volatile int large = INT_MAX;
    large = large + argc;
    return large;
  }
  std::fprintf(stderr, "usage: report_probe address|undefined\n");
  return 2;
}
