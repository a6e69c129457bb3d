// The handlers read files, so each fuzz input is written to one temporary file per process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzfile {

inline const std::wstring& Path() {
  static const std::wstring path = [] {
    char name[] = "/tmp/sigfuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    std::wstring wide;
    for (const char* p = name; *p; ++p) wide.push_back(static_cast<wchar_t>(*p));
    return wide;
  }();
  return path;
}

inline const wchar_t* Write(const std::uint8_t* data, std::size_t size) {
  std::string narrow(Path().begin(), Path().end());
  std::FILE* f = std::fopen(narrow.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return Path().c_str();
}

}  // namespace fuzzfile
