// printf-style formatting of wide strings with the conventions the program's format strings are
// written in: in a wide format "%s" and "%c" take a wide string and a wide character ("%S",
// "%hs", "%C" and "%hc" take narrow ones), as on the platform the program comes from. "%ls" and
// "%lc" mean wide in both conventions, so either spelling works.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Rewrites a format of that convention into the C library's own ("%s" -> "%ls", "%S" -> "%s",
// "%I64d" -> "%lld"); everything else stays as written.
std::wstring TranslateWideFormat(const wchar_t* format);

// Formats into buffer[0..capacity) and always terminates it (capacity > 0). A result that does not
// fit is cut at capacity - 1 characters. Returns the characters written, or -1 when the result
// was cut or the format failed.
int FormatWideTruncated(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);
int FormatWideTruncatedV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                         va_list args);
