// What opens a kind of file or URL, as AssocQueryStringW answers it.
//
// For a kind ("http", ".txt") and a verb (null means "open") the command is, in this order:
//   - the registry stand-in's "Software\Classes\<kind>\shell\<verb>\command" default value,
//     current user first, then the machine;
//   - for a URL scheme and the verb "open", the desktop's default application for it
//     ("xdg-mime query default x-scheme-handler/<kind>"), whose desktop entry gives the command.
// The executable is the command's first word, found along PATH when it has no folder.
#pragma once

#include "platform/types/win_types.h"

inline constexpr DWORD ASSOCSTR_COMMAND = 1;
inline constexpr DWORD ASSOCSTR_EXECUTABLE = 2;

inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// Writes the command line (ASSOCSTR_COMMAND) or the executable's path (ASSOCSTR_EXECUTABLE) into
// out, whose capacity *out_size (characters, terminator included) receives the size needed.
// S_OK; S_FALSE when out is null (only the size); E_POINTER when out is too small;
// HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION) when nothing opens the kind; E_INVALIDARG for a null
// kind or size, flags other than 0, or another kind of string.
HRESULT AssocQueryStringW(DWORD flags, DWORD str, const wchar_t* assoc, const wchar_t* extra,
                          wchar_t* out, DWORD* out_size);
