// printf-style formatting of wide strings with the conventions the program's format strings are
// written in: in a wide format "%s" and "%c" take a wide string and a wide character ("%S",
// "%hs", "%C" and "%hc" take narrow ones), as on the platform the program comes from. "%ls",
// "%ws" and "%lc" mean wide in both conventions, so either spelling works; "%I64d" and "%I32u"
// are understood too.
//
// Narrow arguments are UTF-8 (the program's "ANSI" text) and are converted here, whatever the C
// library's locale says: a byte sequence that is not UTF-8 becomes U+FFFD and the rest of the
// message stays. "%n" writes nothing (its pointer is skipped).
//
// The text is written straight into the caller's buffer: text, characters and ordinary numbers
// take no heap block (a narrow text is widened through a buffer on the stack); only a number
// whose text is longer than 127 characters does.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into buffer[0..capacity) and always terminates it (capacity > 0). A result that does not
// fit is cut at capacity - 1 characters. Returns the characters written, or -1 when the result
// was cut or the format is missing.
int FormatWideTruncated(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);
int FormatWideTruncatedV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                         va_list args);
