// File bytes and running the real peer tools for the checker's tests. Scratch folders and whole-file
// reads and writes come from the shared scratch helpers.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch/scratch.h"

namespace testfiles {

using Bytes = std::vector<std::uint8_t>;

// Runs a command through /bin/sh with output captured to a string; returns the exit status.
inline int Run(const std::string& command, std::string* output = nullptr) {
  std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testfiles
