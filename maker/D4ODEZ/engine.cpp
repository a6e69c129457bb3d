// The engine's exported functions: a table of open handles over parsed update information, and
// the CRC-32 check of a file.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "maker/D4ODEZ/D4ODEZ.h"
#include "maker/D4ODEZ/file_crc.h"
#include "maker/D4ODEZ/update_info.h"
#include "maker/support/file_read.h"

namespace {

// Open handles. A handle is a number that is never reused, so a stale or made-up handle finds
// nothing instead of someone else's records.
class HandleTable {
 public:
  Y4NET_HANDLE Open(std::vector<tvkui::FileEntry> files) {
    std::lock_guard lock(mutex_);
    const Y4NET_HANDLE handle = ++last_;
    open_.emplace(handle, std::move(files));
    return handle;
  }

  bool Close(Y4NET_HANDLE handle) {
    std::lock_guard lock(mutex_);
    return open_.erase(handle) != 0;
  }

  template <typename F>
  auto With(Y4NET_HANDLE handle, F&& use) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    return use(it == open_.end() ? nullptr : &it->second);
  }

 private:
  std::mutex mutex_;
  Y4NET_HANDLE last_ = 0;
  std::unordered_map<Y4NET_HANDLE, std::vector<tvkui::FileEntry>> open_;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

void FillRecord(const tvkui::FileEntry& entry, _UD_FILE_DATA_MBCS& record) {
  std::memset(reinterpret_cast<char*>(&record) + sizeof record.cbSize, 0,
              sizeof record - sizeof record.cbSize);
  record.dwFileSize = entry.size;
  const std::size_t n = std::min(entry.name.size(), sizeof record.szFileName - 1);
  std::memcpy(record.szFileName, entry.name.data(), n);
  record.dwCrc = entry.crc;
  record.dwAltCrc = entry.alt_crc;
  record.wUseAltCrc = entry.use_alt_crc ? 1 : 0;
  record.nSkip = entry.skip ? 1 : 0;
}

}  // namespace

D4ODEZ_API Y4NET_HANDLE Y4Net_GetUpdateData2(int /*reserved1*/, const char* product,
                                             int /*generation*/, int /*kind*/,
                                             unsigned int /*code_page*/, int /*reserved2*/,
                                             const char* folder) {
  if (product == nullptr || folder == nullptr || *folder == '\0') return 0;
  std::string path(folder);
  if (path.back() != '/') path += '/';
  path += tvkui::kFileName;

  int error = 0;
  const auto text = maker::ReadSmallFile(path.c_str(), tvkui::kMaxFileBytes, error);
  if (!text) return 0;
  auto info = tvkui::Parse(*text);
  if (!info || info->product != product) return 0;
  return Handles().Open(std::move(info->files));
}

D4ODEZ_API int Y4Net_GetCount(Y4NET_HANDLE handle) {
  return Handles().With(handle, [](const std::vector<tvkui::FileEntry>* files) {
    return files == nullptr ? 0 : static_cast<int>(files->size());
  });
}

D4ODEZ_API int Y4Net_GetAt(Y4NET_HANDLE handle, int index, _UD_FILE_DATA_MBCS* record) {
  if (record == nullptr || record->cbSize < kUdFileDataMbcsSize || index < 0) return 0;
  return Handles().With(handle, [&](const std::vector<tvkui::FileEntry>* files) {
    if (files == nullptr || static_cast<std::size_t>(index) >= files->size()) return 0;
    FillRecord((*files)[static_cast<std::size_t>(index)], *record);
    return 1;
  });
}

D4ODEZ_API int Y4Net_CloseHandle(Y4NET_HANDLE handle) { return Handles().Close(handle) ? 1 : 0; }

D4ODEZ_API int Y4Net_CheckFileCRC(std::uint32_t crc, int mode, const char* path) {
  if (mode != 0) return 0;
  const auto actual = tvkui::ComputeFileCrc(path);
  return actual && actual->crc == crc ? 1 : 0;
}
