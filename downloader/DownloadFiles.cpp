#include "downloader/DownloadFiles.h"

#include <array>

#include "Common/PathHelpers.h"
#include "platform/files/files.h"

std::wstring JoinedPath(const std::wstring& folder, const std::wstring& name) {
  std::array<wchar_t, MAX_PATH> path{};
  if (!JoinPath(path, folder, name)) return {};
  return path.data();
}

void RemoveRunFile(const std::wstring& path) {
  platform::SetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
  platform::DeleteFile(path);
}
