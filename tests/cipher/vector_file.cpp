#include "vector_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace cipher_test {

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string VectorCase::Name() const {
  std::string name;
  for (char c : algorithm) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_line" + std::to_string(line);
}

std::vector<VectorCase> LoadVectorFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::string fileName = std::filesystem::path(path).filename().string();

  std::vector<VectorCase> cases;
  std::string algorithm;
  VectorCase current;
  auto finish = [&] {
    if (!current.fields.empty()) cases.push_back(current);
    current = VectorCase{};
  };
  std::string raw;
  for (int lineNumber = 1; std::getline(in, raw); ++lineNumber) {
    const std::string line = Trim(raw);
    if (line.empty()) {
      finish();
    } else if (line[0] == '#') {
      continue;
    } else if (line.front() == '[' && line.back() == ']') {
      finish();
      algorithm = line.substr(1, line.size() - 2);
    } else {
      const auto eq = line.find('=');
      if (eq == std::string::npos || algorithm.empty()) {
        throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": bad line");
      }
      if (current.fields.empty()) {
        current.file = fileName;
        current.line = lineNumber;
        current.algorithm = algorithm;
      }
      current.fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
  }
  finish();
  return cases;
}

std::vector<VectorCase> LoadVectorFolder(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".vec") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<VectorCase> all;
  for (const auto& path : paths) {
    auto cases = LoadVectorFile(path);
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

}  // namespace cipher_test
