#include "rhash_peer.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace cipher_test {

namespace {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "has160-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::vector<std::string> RhashHas160(const std::vector<Bytes>& messages) {
  ScratchFolder folder;
  // The file names are ours (digits only), so the command line needs no quoting.
  std::string command = "rhash --printf='%{has160}\\n'";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto file = folder.path() / std::to_string(i);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(messages[i].data()),
               static_cast<std::streamsize>(messages[i].size()));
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
