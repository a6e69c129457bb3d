// Polling for what another process or thread makes: a condition, or a file that appears.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace testing_support {

// Asks `done` every few milliseconds until it holds or `ms` have passed; true when it held.
template <typename Predicate>
bool WaitUntil(Predicate&& done, int ms, int pollMs = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

// True once `file` exists; false when it has not come within `ms`.
inline bool WaitForFile(const std::filesystem::path& file, int ms) {
  return WaitUntil([&] { return std::filesystem::exists(file); }, ms);
}

}  // namespace testing_support
