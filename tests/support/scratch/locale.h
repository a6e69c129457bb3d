// The process's locale switched for one test and put back at the end, also when an assertion
// ends the test early.
#pragma once

#include <array>
#include <clocale>
#include <string>

namespace testing_support {

// The locales a test of text handling runs in: the tools run in "C", the program in the user's,
// and in Turkish the C library's case mapping of i and I is not A to Z (scripts/setup makes it).
inline constexpr std::array<const char*, 3> kTestLocales = {"C", "C.UTF-8", "tr_TR.UTF-8"};

class ScopedLocale {
 public:
  ScopedLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // Switches to `locale`; false when the system does not have it.
  bool Set(const char* locale) { return std::setlocale(LC_ALL, locale) != nullptr; }

 private:
  std::string saved_;
};

}  // namespace testing_support
