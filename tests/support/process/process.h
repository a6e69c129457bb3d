// Running a program for a test: an argument vector, never a shell, so paths and arguments need
// no quoting.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  // The exit status; 128 + the signal when a signal ended it; -1 when it could not be started.
  int exitCode = -1;
  std::string output;
};

enum class Capture { kStandardOutput, kOutputAndErrors };

// Runs argv[0] (looked up along PATH when it has no "/") with the rest as its arguments, waits
// for it and collects its standard output, with standard error too when asked.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         Capture capture = Capture::kStandardOutput);

}  // namespace testing_support
