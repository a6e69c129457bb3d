#include "downloader/UpdateRecords.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "Common/PathHelpers.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kProductCode = "QVS";
// The engine's constant arguments, as the program has always passed them.
constexpr int kReserved = 0;
constexpr int kGeneration = 4;
constexpr int kRecordKind = 2;
// The "ANSI code page" of this platform is UTF-8.
constexpr unsigned int kAnsiCodePage = 65001;

// A path for the engine: the file system's own bytes (its text is UTF-8, and a name that is not
// keeps its bytes), empty for a path that no file name can hold, nothing for a null string.
std::optional<std::string> ToEngine(const wchar_t* path) {
  if (path == nullptr) return std::nullopt;
  std::string native;
  return platform::ToNativePath(path, native) ? native : std::string();
}

const char* PointerOf(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

std::wstring RecordName(const _UD_FILE_DATA_MBCS& record) {
  return platform::FromUtf8(
      std::string_view(record.szFileName, strnlen(record.szFileName, sizeof record.szFileName)));
}

bool IsKept(const _UD_FILE_DATA_MBCS& record) { return record.nSkip != 1; }

// Closes an engine handle on every path.
class EngineHandle {
 public:
  explicit EngineHandle(Y4NET_HANDLE handle) : handle_(handle) {}
  ~EngineHandle() {
    if (handle_ != 0) Y4Net_CloseHandle(handle_);
  }
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;

  Y4NET_HANDLE Get() const { return handle_; }

 private:
  Y4NET_HANDLE handle_;
};

}  // namespace

int LoadUpdateRecords(const wchar_t* folder, UpdateRecordBlock& block) {
  const auto engine_folder = ToEngine(folder);
  const EngineHandle handle(Y4Net_GetUpdateData2(kReserved, kProductCode, kGeneration, kRecordKind,
                                                 kAnsiCodePage, kReserved,
                                                 PointerOf(engine_folder)));
  if (handle.Get() == 0) return -1;

  _UD_FILE_DATA_MBCS work{};
  work.cbSize = kUdFileDataMbcsSize;
  const int count = Y4Net_GetCount(handle.Get());

  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (Y4Net_GetAt(handle.Get(), i, &work) != 0 && IsKept(work)) ++kept;
  }
  if (kept == 0) return 0;

  UpdateRecordBlock records(
      static_cast<_UD_FILE_DATA_MBCS*>(std::malloc(static_cast<std::size_t>(kept) * sizeof work)));
  if (!records) return 0;

  int copied = 0;
  for (int i = 0; i < count && copied < kept; ++i) {
    if (Y4Net_GetAt(handle.Get(), i, &work) != 0 && IsKept(work)) {
      std::memcpy(&records[copied++], &work, sizeof work);
    }
  }
  block = std::move(records);
  return kept;
}

int CheckFileCrc(const wchar_t* path, const _UD_FILE_DATA_MBCS& record) {
  const std::uint32_t crc = record.wUseAltCrc != 0 ? record.dwAltCrc : record.dwCrc;
  const auto engine_path = ToEngine(path);
  return Y4Net_CheckFileCRC(crc, 0, PointerOf(engine_path));
}

int VerifyFilesCrc(const wchar_t* folder, const std::vector<std::wstring>& paths) {
  if (folder == nullptr) return 0;
  UpdateRecordBlock block;
  const int count = LoadUpdateRecords(folder, block);
  if (count <= 0) return 0;

  // Later records of the same name replace earlier ones.
  std::unordered_map<std::wstring, const _UD_FILE_DATA_MBCS*> by_name;
  for (int i = 0; i < count; ++i) by_name[platform::FoldCase(RecordName(block[i]))] = &block[i];

  for (const std::wstring& path : paths) {
    const auto it = by_name.find(platform::FoldCase(FileNameFromPath(path)));
    if (it == by_name.end() || CheckFileCrc(path.c_str(), *it->second) == 0) return 0;
  }
  return 1;
}

DWORD GetExpectedFileSize(const wchar_t* folder, const wchar_t* file_name) {
  UpdateRecordBlock block;
  const int count = LoadUpdateRecords(folder, block);
  if (count <= 0 || file_name == nullptr) return 0;

  const std::wstring wanted = platform::FoldCase(file_name);
  for (int i = 0; i < count; ++i) {
    if (platform::FoldCase(RecordName(block[i])) == wanted) return block[i].dwFileSize;
  }
  return 0;
}
