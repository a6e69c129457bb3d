#include "platform/shell/shell.h"

#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace platform {
namespace {

constexpr std::intptr_t kStarted = 33;

std::intptr_t Fail(DWORD error) {
  SetLastError(error);
  // The old result values: the error itself where it is small, "no association" otherwise.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_ENOUGH_MEMORY: return static_cast<std::intptr_t>(error);
    case ERROR_BAD_EXE_FORMAT: return 11;
    default: return 31;
  }
}

struct Found {
  std::string path;
  struct stat st;
};

std::optional<Found> StatPath(const std::string& path) {
  Found found{path, {}};
  if (stat(path.c_str(), &found.st) != 0) return std::nullopt;
  return found;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where the file is: a path as given (from the working folder when relative), a bare name in
// the working folder or along PATH. Sets the last error when it is nowhere.
std::optional<Found> Locate(const std::string& file, const std::string& directory) {
  if (file.find('/') != std::string::npos) {
    std::string path = (file.front() == '/' || directory.empty()) ? file : Join(directory, file);
    if (path.front() != '/') {
      // The child changes into the working folder before it starts: keep the path absolute.
      char here[4096];
      if (getcwd(here, sizeof here)) path = Join(here, path);
    }
    auto found = StatPath(path);
    if (!found) SetLastErrorFromErrno(errno, path);
    return found;
  }
  if (!directory.empty()) {
    std::string path = Join(directory, file);
    char here[4096];
    if (path.front() != '/' && getcwd(here, sizeof here)) path = Join(here, path);
    if (auto found = StatPath(path)) return found;
  }
  if (const auto program = FindOnPath(file)) {
    if (auto found = StatPath(*program)) return found;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return std::nullopt;
}

// Starts a program with its arguments, detached; a bare name is looked for along PATH.
DWORD Spawn(const std::vector<std::string>& arguments, const std::string& directory) {
  std::string path = arguments.front();
  if (path.find('/') == std::string::npos) {
    const auto found = FindOnPath(path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    path = *found;
  }
  const int error = StartDetachedProcess(path, arguments, directory);
  if (error == ENOEXEC) return ERROR_BAD_EXE_FORMAT;
  return ErrorFromErrno(error);
}

// An argument as the started program gets it: a path byte for byte, any other text as UTF-8.
std::string Argument(std::wstring_view text) {
  std::string native;
  return ToNativePath(text, native) ? native : ToUtf8(text);
}

// A command word with the target in place of each %1, %L and %l, in one pass over the word as
// registered, so that a token inside the target is never expanded again.
std::wstring PlaceTarget(std::wstring_view part, const std::wstring& target, bool& placed) {
  std::wstring word;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const bool token = part[i] == L'%' && i + 1 < part.size() &&
                       (part[i + 1] == L'1' || part[i + 1] == L'L' || part[i + 1] == L'l');
    if (!token) {
      word += part[i];
      continue;
    }
    word += target;
    placed = true;
    ++i;
  }
  return word;
}

// Hands a URL or a document to its handler: the registered command, else xdg-open.
DWORD OpenWithHandler(const std::wstring& kind, const std::wstring& target,
                      std::wstring_view parameters, const std::string& directory) {
  std::vector<std::string> arguments;
  if (const auto command = RegisteredCommand(kind, L"open")) {
    bool placed = false;
    for (const std::wstring& part : SplitCommandLine(*command)) {
      if (part == L"%*") {
        for (const std::wstring& p : SplitCommandLine(parameters)) arguments.push_back(Argument(p));
        continue;
      }
      arguments.push_back(Argument(PlaceTarget(part, target, placed)));
    }
    if (arguments.empty()) return ERROR_NO_ASSOCIATION;
    if (!placed) arguments.push_back(Argument(target));
  } else {
    arguments = {"xdg-open", Argument(target)};
  }
  const DWORD error = Spawn(arguments, directory);
  return error == ERROR_FILE_NOT_FOUND ? ERROR_NO_ASSOCIATION : error;
}

std::wstring ExtensionOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return L"";
  return FromUtf8(path.substr(dot));
}

}  // namespace

std::optional<std::wstring> RegisteredCommand(std::wstring_view kind, std::wstring_view verb) {
  const std::wstring key_path = L"Software\\Classes\\" + std::wstring(kind) + L"\\shell\\" +
                               std::wstring(verb) + L"\\command";
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegKeyCloser key;
    if (RegOpenKeyExW(hive, key_path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) continue;
    wchar_t command[1024] = {};
    DWORD size = sizeof command - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(command),
                         &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && command[0] != L'\0') {
      return std::wstring(command);
    }
  }
  return std::nullopt;
}

bool HasUrlScheme(std::wstring_view text) {
  const auto colon = text.find(L':');
  if (colon == std::wstring_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const wchar_t c = text[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

std::intptr_t ShellExecute(std::wstring_view verb, std::wstring_view file,
                           std::wstring_view parameters, std::wstring_view directory, int) {
  if (!verb.empty() && !platform::EqualsIgnoringCase(verb, L"open")) return Fail(ERROR_NO_ASSOCIATION);
  if (file.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  std::string folder;
  if (!directory.empty() && !NativePath(directory, folder)) return Fail(ERROR_DIRECTORY);
  if (!folder.empty()) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  }
  if (HasUrlScheme(file)) {
    const std::wstring target(file);
    const std::wstring scheme = target.substr(0, target.find(L':'));
    const DWORD error = OpenWithHandler(scheme, target, parameters, folder);
    if (error != ERROR_SUCCESS) return Fail(error);
    SetLastError(ERROR_SUCCESS);
    return kStarted;
  }
  std::string native_file;
  if (!NativePath(file, native_file)) return Fail(GetLastError());
  const auto found = Locate(native_file, folder);
  if (!found) return Fail(GetLastError());
  DWORD error = ERROR_SUCCESS;
  if (S_ISREG(found->st.st_mode) && (found->st.st_mode & 0111) != 0) {
    if (access(found->path.c_str(), X_OK) != 0) return Fail(ERROR_ACCESS_DENIED);
    std::vector<std::string> arguments{found->path};
    for (const std::wstring& p : SplitCommandLine(parameters)) arguments.push_back(Argument(p));
    error = Spawn(arguments, folder);
  } else {
    const std::wstring kind = S_ISDIR(found->st.st_mode) ? L"Folder" : ExtensionOf(found->path);
    error = OpenWithHandler(kind.empty() ? L"*" : kind, FromNativePath(found->path), parameters, folder);
  }
  if (error != ERROR_SUCCESS) return Fail(error);
  SetLastError(ERROR_SUCCESS);
  return kStarted;
}

}  // namespace platform
