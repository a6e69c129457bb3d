// The profile library's entry points.
#include "maker/TvkI2/TvkI2.h"

#include <cerrno>
#include <string>

#include "maker/TvkI2/profile.h"
#include "maker/support/file_read.h"
#include "maker/support/host_last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kFileNotFound = 2;
constexpr std::uint32_t kInvalidData = 13;
constexpr std::uint32_t kNotSupported = 50;
constexpr std::uint32_t kInvalidParameter = 87;

// Why a profile could not be read, from the errno of the read and the file's path.
std::uint32_t ErrorForErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT:  // 2 for a missing file, 3 for a missing folder
    case ENOTDIR:
    case EACCES:
    case EPERM:
      return platform::ErrorFromErrno(error, path);
    default:
      return kInvalidData;
  }
}

std::wstring_view DefaultText(const wchar_t* default_value) {
  std::wstring_view text = default_value != nullptr ? default_value : L"";
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  return text;
}

std::uint32_t Fail(std::uint32_t error) {
  maker::SetHostLastError(error);
  return 0;
}

}  // namespace

MAKER_EXPORT std::uint32_t TvkInst2_GetSecProfileString(const wchar_t* section,
                                                        const wchar_t* key,
                                                        const wchar_t* default_value,
                                                        wchar_t* out, std::uint32_t size,
                                                        const wchar_t* file) {
  if (out == nullptr || size == 0 || file == nullptr) return Fail(kInvalidParameter);

  int read_error = 0;
  const std::string path = platform::ToUtf8(file);
  const auto text = maker::ReadSmallFile(path.c_str(), tvki2::kMaxProfileBytes, read_error);
  if (!text) {
    const std::uint32_t count =
        section != nullptr && key != nullptr ? tvki2::CopyString(DefaultText(default_value), out, size)
                                             : tvki2::CopyNameList({}, out, size);
    maker::SetHostLastError(ErrorForErrno(read_error, path));
    return count;
  }

  const tvki2::Profile profile = tvki2::Profile::Parse(*text);
  if (section == nullptr) {
    maker::SetHostLastError(kSuccess);
    return tvki2::CopyNameList(profile.SectionNames(), out, size);
  }
  if (key == nullptr) {
    const auto names = profile.KeyNames(section);
    maker::SetHostLastError(names.empty() ? kFileNotFound : kSuccess);
    return tvki2::CopyNameList(names, out, size);
  }
  if (const std::wstring* value = profile.Find(section, key)) {
    maker::SetHostLastError(kSuccess);
    return tvki2::CopyString(*value, out, size);
  }
  const std::uint32_t count = tvki2::CopyString(DefaultText(default_value), out, size);
  maker::SetHostLastError(kFileNotFound);
  return count;
}

MAKER_EXPORT int TvkInst2_WriteSecProfileString(const wchar_t*, const wchar_t*, const wchar_t*,
                                                const wchar_t*) {
  return static_cast<int>(Fail(kNotSupported));
}

MAKER_EXPORT std::uint32_t TvkInst2_GetSecProfileInt(const wchar_t*, const wchar_t*,
                                                     int default_value, const wchar_t*) {
  maker::SetHostLastError(kNotSupported);
  return static_cast<std::uint32_t>(default_value);
}

MAKER_EXPORT int TvkInst2_WriteSecProfileInt(const wchar_t*, const wchar_t*, int,
                                             const wchar_t*) {
  return static_cast<int>(Fail(kNotSupported));
}

MAKER_EXPORT int TvkInst2_GetUserInfo(void*, std::uint32_t) {
  return static_cast<int>(Fail(kNotSupported));
}

MAKER_EXPORT int TvkInst2_SetUserInfo(const void*, std::uint32_t) {
  return static_cast<int>(Fail(kNotSupported));
}

MAKER_EXPORT std::uint32_t TvkInst2_GetLastError() { return maker::GetHostLastError(); }

// A test build can leave this entry point out to stand for an incomplete library.
#ifndef TVKI2_WITHOUT_ENDESECDATA
MAKER_EXPORT int TvkInst2_EnDeSecData(const void*, std::uint32_t, void*, std::uint32_t*, int) {
  return static_cast<int>(Fail(kNotSupported));
}
#endif
