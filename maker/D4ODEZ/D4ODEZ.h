// The maker's engine library: update records read from the update information "tvk.ui" and the
// CRC check of downloaded files. The program links it by name (libD4ODEZ.so).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(D4ODEZ_BUILDING)
#define D4ODEZ_API extern "C" __attribute__((visibility("default")))
#else
#define D4ODEZ_API extern "C"
#endif

// One update-file record, 320 bytes, little-endian. The caller sets cbSize to 320 before asking
// for records; the engine fills every other field.
struct _UD_FILE_DATA_MBCS {
  std::uint32_t cbSize;        // size of the record
  std::uint32_t dwFileSize;    // size of the file in bytes
  std::uint8_t engine0[8];     // the engine's
  char szFileName[276];        // file name without folder, NUL-terminated (UTF-8)
  std::uint32_t dwCrc;         // CRC-32 of the file
  std::uint8_t engine1[8];     // the engine's
  std::uint32_t dwAltCrc;      // alternate CRC of the file
  std::uint16_t wUseAltCrc;    // non-zero: dwAltCrc applies instead of dwCrc
  std::uint8_t engine2[2];     // the engine's
  std::int32_t nSkip;          // 1: the program drops this record
  std::uint8_t engine3[4];     // the engine's
};

static_assert(sizeof(_UD_FILE_DATA_MBCS) == 320);
static_assert(offsetof(_UD_FILE_DATA_MBCS, dwFileSize) == 4);
static_assert(offsetof(_UD_FILE_DATA_MBCS, szFileName) == 16);
static_assert(offsetof(_UD_FILE_DATA_MBCS, dwCrc) == 292);
static_assert(offsetof(_UD_FILE_DATA_MBCS, dwAltCrc) == 304);
static_assert(offsetof(_UD_FILE_DATA_MBCS, wUseAltCrc) == 308);
static_assert(offsetof(_UD_FILE_DATA_MBCS, nSkip) == 312);

inline constexpr std::uint32_t kUdFileDataMbcsSize = sizeof(_UD_FILE_DATA_MBCS);

// 0 stands for "no handle".
using Y4NET_HANDLE = std::uintptr_t;

// Reads "<folder>/tvk.ui" and returns a handle to its records for the product code, or 0 when the
// file is missing, unreadable, not update information, or for another product. reserved1,
// generation, kind and reserved2 are 0, 4, 2 and 0; code_page is the caller's ANSI code page (names
// are UTF-8, the code page of this platform).
D4ODEZ_API Y4NET_HANDLE Y4Net_GetUpdateData2(int reserved1, const char* product, int generation,
                                             int kind, unsigned int code_page, int reserved2,
                                             const char* folder);

// Number of records behind the handle; 0 for an unknown handle.
D4ODEZ_API int Y4Net_GetCount(Y4NET_HANDLE handle);

// Fills *record with the record at index. Non-zero on success; 0 for an unknown handle, an index
// out of range, a null record or one whose cbSize is smaller than 320.
D4ODEZ_API int Y4Net_GetAt(Y4NET_HANDLE handle, int index, _UD_FILE_DATA_MBCS* record);

// Releases the handle. Non-zero when it was open.
D4ODEZ_API int Y4Net_CloseHandle(Y4NET_HANDLE handle);

// Non-zero when the CRC-32 of the file at path equals crc. mode is 0 (CRC-32); other modes and
// unreadable files give 0.
D4ODEZ_API int Y4Net_CheckFileCRC(std::uint32_t crc, int mode, const char* path);
