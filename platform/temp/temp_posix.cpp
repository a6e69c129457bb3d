#include "platform/temp/temp.h"

#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cwchar>

namespace platform {
namespace {

std::wstring NameFor(std::wstring_view folder, std::wstring_view prefix, UINT number) {
  std::wstring name(folder);
  if (!name.empty() && name.back() != L'/') name += L'/';
  name += prefix.substr(0, 3);
  wchar_t hex[16];
  std::swprintf(hex, 16, L"%X.tmp", number & 0xFFFFu);
  return name + hex;
}

// A random starting point, so that the names in a shared folder cannot be guessed.
UINT RandomStart() {
  unsigned short value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<unsigned short>(getpid() ^ std::time(nullptr));
  }
  return value;
}

}  // namespace

std::wstring GetTempPath() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string folder = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return FromNativePath(folder);
}

namespace {

// Tries the names "<prefix><hex>.tmp" from a random number on until `make` creates one (it
// returns false with errno EEXIST for a name that is taken).
template <typename Make>
UINT CreateUnique(std::wstring_view folder, std::wstring_view prefix, std::wstring& name,
                  Make make) {
  std::string native_folder;
  struct stat st {};
  if (!NativePath(folder, native_folder) || stat(native_folder.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const UINT start = RandomStart();
  for (UINT step = 0; step < 0xFFFFu; ++step) {
    const UINT number = ((start + step) % 0xFFFFu) + 1;  // 1 to 0xFFFF; 0 means failure
    const std::wstring candidate = NameFor(folder, prefix, number);
    std::string native;
    if (!NativePath(candidate, native)) return 0;
    if (make(native)) {
      name = candidate;
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    if (errno != EEXIST) {
      SetLastErrorFromErrno(errno, native);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

}  // namespace

UINT GetTempFileName(std::wstring_view folder, std::wstring_view prefix, UINT unique,
                     std::wstring& name) {
  if (unique != 0) {
    name = NameFor(folder, prefix, unique);
    SetLastError(ERROR_SUCCESS);
    return unique;
  }
  return CreateUnique(folder, prefix, name, [](const std::string& native) {
    const int fd = open(native.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  });
}

UINT CreateTempDirectory(std::wstring_view folder, std::wstring_view prefix, std::wstring& name) {
  return CreateUnique(folder, prefix, name,
                      [](const std::string& native) { return mkdir(native.c_str(), 0700) == 0; });
}

}  // namespace platform
