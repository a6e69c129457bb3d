#include "rhash_peer.h"

#include <sstream>
#include <stdexcept>

#include "support/process/process.h"
#include "support/scratch/scratch.h"

namespace cipher_test {

std::vector<std::string> RhashHas160(const std::vector<Bytes>& messages) {
  testing_support::ScratchFolder folder;
  std::vector<std::string> argv = {"rhash", "--printf=%{has160}\\n"};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto file = folder / std::to_string(i);
    testing_support::WriteFile(file, messages[i]);
    argv.push_back(file.string());
  }
  const testing_support::ProgramResult result = testing_support::RunProgram(argv);
  std::vector<std::string> digests;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    digests.push_back(line);
  }
  if (result.exitCode != 0 || digests.size() != messages.size()) {
    throw std::runtime_error("rhash failed (exit " + std::to_string(result.exitCode) + ")");
  }
  return digests;
}

}  // namespace cipher_test
