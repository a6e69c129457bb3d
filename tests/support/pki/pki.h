// The throw-away test PKI made at build time, and its scripts that sign files with it. The
// scripts run with an argument vector (no shell), so paths and options need no quoting. A test
// that includes this defines DL_TEST_PKI_DIR, DL_TEST_PE and DL_TEST_PKI_SCRIPTS and links
// test_process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process/process.h"

namespace test_pki {

inline std::filesystem::path Dir() { return DL_TEST_PKI_DIR; }
inline std::filesystem::path Scripts() { return DL_TEST_PKI_SCRIPTS; }
// An unsigned PE program to sign.
inline std::filesystem::path SamplePe() { return DL_TEST_PE; }

// Options of a script, one word an element: {"--hash", "sha384"}.
using Options = std::vector<std::string>;

// Runs a script of the test PKI with the PKI's folder and `arguments`; empty on success, else
// what the script said, for the test's message.
inline std::string RunPkiScript(const std::string& script,
                                const std::vector<std::string>& arguments, const Options& options) {
  std::vector<std::string> argv{(Scripts() / script).string(), Dir().string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), options.begin(), options.end());
  const testing_support::ProgramResult result =
      testing_support::RunProgram(argv, testing_support::Capture::kOutputAndErrors);
  return result.exitCode == 0 ? std::string() : script + " failed: " + result.output;
}

// Signs `in` (a PE file or a cabinet) as `out` with a certificate of the PKI (codesign,
// codesign-expired, ...); sign.sh lists the options.
inline std::string Sign(const std::string& cert, const std::filesystem::path& in,
                        const std::filesystem::path& out, const Options& options = {}) {
  return RunPkiScript("sign.sh", {cert, in.string(), out.string()}, options);
}

// A signed digest file for `target`; make-digest-file.sh lists the options.
inline std::string MakeDigestFile(const std::filesystem::path& target,
                                  const std::filesystem::path& out, const Options& options = {}) {
  return RunPkiScript("make-digest-file.sh", {target.string(), out.string()}, options);
}

}  // namespace test_pki
