// Paths in fixed buffers of 260 wide characters, and the folders the program works from.
// Paths are native: folders are separated by "/".
#pragma once

#include "platform/types/win_types.h"

#include <span>
#include <string>
#include <string_view>

// Writes dir + "/" + name (no separator added when dir ends with one); FALSE, with the output
// untouched, when the result would need 260 characters or more. An empty dir gives the name.
BOOL JoinPath(std::span<wchar_t, MAX_PATH> out, std::wstring_view dir, std::wstring_view name);

// Cuts a path at its last "/" except its first and last characters, leaving the parent folder:
// "/a/b/c.cfg" -> "/a/b", "/a/b/" -> "/a". Nothing happens to a null or shorter path.
void CutAtLastBackslash(wchar_t* path);

// The file name with its extension.
std::wstring FileNameFromPath(const std::wstring& path);

// The first n - 1 characters of src (n from 1 to 259); n = 0 gives ""; larger and negative n
// give the first 259.
void CopyPrefix(int n, std::span<wchar_t, MAX_PATH> out, std::wstring_view src);

// The running program's folder, without a trailing "/" ("/" itself for a program in the root
// folder). Empty, with the last error set, when the program's path cannot be read or has 260
// characters or more.
void GetProgramDirectory(std::span<wchar_t, MAX_PATH + 1> out);

// The installed product's folder from the registry, with "/" appended; FALSE when the value is
// missing, not a terminated string or larger than 260 characters (the output is then empty).
BOOL GetProductInstallPath(wchar_t* out);
