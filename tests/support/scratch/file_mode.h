// A file's permission bits, the process's umask set for a scope, and what tests of owners and
// file types need.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

namespace testing_support {

// The permission bits (with set-id and sticky bits) of a file; a failed stat fails the test.
inline mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

// Sets the process's umask; the old one comes back at the end, also when an assertion ends the
// test early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The user and group "nobody", to whom root gives files in tests of ownership.
inline constexpr uid_t kNobody = 65534;

// Makes a character device like /dev/null at path; false where this process may not (only root
// may make device nodes).
inline bool MakeNullDevice(const std::filesystem::path& path) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

}  // namespace testing_support
