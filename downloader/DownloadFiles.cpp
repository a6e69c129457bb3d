#include "downloader/DownloadFiles.h"

#include <array>

#include "Common/PathHelpers.h"

std::wstring JoinedPath(const std::wstring& folder, const std::wstring& name) {
  std::array<wchar_t, MAX_PATH> path{};
  if (!JoinPath(path, folder, name)) return {};
  return path.data();
}
