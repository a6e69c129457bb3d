// File bytes and running the real peer tools for the checker's tests. Scratch folders and whole-file
// reads and writes come from the shared scratch helpers.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/scratch/scratch.h"

namespace testfiles {

using Bytes = std::vector<std::uint8_t>;

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A PKCS #7 of type data holding n bytes (n < 100), as its 17 + n bytes of DER. The handlers take
// any PKCS #7 that decodes; what it holds is for the checker to judge.
inline Bytes DataPkcs7(std::uint8_t n) {
  const auto plus = [n](int k) { return static_cast<std::uint8_t>(n + k); };
  Bytes der = {0x30, plus(15), 0x06, 0x09, 0x2A, 0x86,    0x48, 0x86, 0xF7,
               0x0D, 0x01,     0x07, 0x01, 0xA0, plus(2), 0x04, n};
  der.resize(der.size() + n, 0xA5);
  return der;
}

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
