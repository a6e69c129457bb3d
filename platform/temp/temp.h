// The temporary folder and unique names in it, as GetTempPathW and GetTempFileNameW give them.
#pragma once

#include "platform/types/win_types.h"

#include <string>
#include <string_view>

namespace platform {

// $TMPDIR when it names an absolute path, else "/tmp"; always with a trailing "/".
std::wstring GetTempPath();

// Makes a name "<folder>/<prefix, first three characters><hex number>.tmp". With unique 0 it
// picks a number no file has, creates that empty file (owner-only access) and returns the number;
// with another number it only forms the name (hex of the low 16 bits) and returns the number.
// Returns 0 on failure with the thread's last error (3 for a missing folder, 80 when every
// number is taken).
UINT GetTempFileName(std::wstring_view folder, std::wstring_view prefix, UINT unique,
                     std::wstring& name);

// Makes a new folder named as GetTempFileName names its files (unique 0), in one step and for the
// owner only, so nobody else can put anything into it or in its place. Returns the number, or 0
// with the thread's last error.
UINT CreateTempDirectory(std::wstring_view folder, std::wstring_view prefix, std::wstring& name);

}  // namespace platform
