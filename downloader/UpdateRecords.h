// The update records that the engine library reads from the update information in the download
// folder: the expected size of a download and the CRC check of the downloaded package.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "maker/D4ODEZ/D4ODEZ.h"
#include "platform/types/win_types.h"

// A block of kept records, allocated with malloc and released with free.
struct UpdateRecordFree {
  void operator()(_UD_FILE_DATA_MBCS* block) const { std::free(block); }
};
using UpdateRecordBlock = std::unique_ptr<_UD_FILE_DATA_MBCS[], UpdateRecordFree>;

// Reads the records of the update information in folder, without those marked to skip, in the
// engine's order. Returns -1 when the engine gave no handle, 0 when no record was kept (block left
// untouched), else the number of records now in block.
int LoadUpdateRecords(const wchar_t* folder, UpdateRecordBlock& block);

// The engine's CRC check of the file at path against the record: non-zero when it matches.
int CheckFileCrc(const wchar_t* path, const _UD_FILE_DATA_MBCS& record);

// 1 when every path names a file that matches the update record of its file name (the last record
// of that name), else 0. 0 as well for a null folder or when the folder has no records.
int VerifyFilesCrc(const wchar_t* folder, const std::vector<std::wstring>& paths);

// The size that the first update record of file_name gives, or 0 when there is none.
DWORD GetExpectedFileSize(const wchar_t* folder, const wchar_t* file_name);
