#include "rhash_peer.h"

#include <stdio.h>

#include <stdexcept>

#include "support/scratch/scratch.h"

namespace cipher_test {

std::vector<std::string> RhashHas160(const std::vector<Bytes>& messages) {
  testing_support::ScratchFolder folder;
  // The file names are ours (digits only), so the command line needs no quoting.
  std::string command = "rhash --printf='%{has160}\\n'";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto file = folder / std::to_string(i);
    testing_support::WriteFile(file, messages[i]);
    command += ' ';
    command += file.string();
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run rhash");
  std::vector<std::string> digests;
  char line[256];
  while (fgets(line, sizeof line, pipe)) {
    std::string digest(line);
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) digest.pop_back();
    digests.push_back(digest);
  }
  if (pclose(pipe) != 0 || digests.size() != messages.size()) {
    throw std::runtime_error("rhash failed");
  }
  return digests;
}

}  // namespace cipher_test
