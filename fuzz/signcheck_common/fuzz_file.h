// The handlers read files, so each fuzz input is written to one temporary file per process, in
// $TMPDIR (else /tmp), and that file is removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

namespace fuzzfile {

class InputFile {
 public:
  InputFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/sigfuzz-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    narrow_ = name;
    wide_ = platform::FromUtf8(name);
  }
  ~InputFile() { ::unlink(narrow_.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const wchar_t* Write(const std::uint8_t* data, std::size_t size) const {
    std::FILE* f = std::fopen(narrow_.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return wide_.c_str();
  }

 private:
  std::string narrow_;
  std::wstring wide_;
};

// libFuzzer ends a run with exit(), which destroys this and so removes the file.
inline const wchar_t* Write(const std::uint8_t* data, std::size_t size) {
  static const InputFile file;
  return file.Write(data, size);
}

}  // namespace fuzzfile
