// What the fuzz targets share: a check that stops the process with a message
// when an invariant fails (libFuzzer records the input as a crash; the replay
// of the regression inputs fails), the console kept quiet, and one scratch
// folder per process for the files a run writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Stops the process with the message on standard error when condition is false.
#define FUZZ_CHECK(condition, ...) \
  ((condition) ? static_cast<void>(0) : fuzzCheckFailed(#condition, __FILE__, __LINE__, __VA_ARGS__))

[[noreturn]] void fuzzCheckFailed(const char* condition, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Sends the programs' standard output (progress lines, snapshot notices) to
// /dev/null, so that the fuzzer's own lines stay readable. FRONT_FUZZ_VERBOSE
// in the environment keeps it.
void silenceStandardOutput();

// A folder of this process for output files, created on first use, with its
// final separator. On a memory file system when the machine has one.
const std::string& scratchFolder();

// The entry point of a target, called once per input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
