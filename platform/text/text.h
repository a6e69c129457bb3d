// The one place where text changes encoding. The program's strings are wchar_t (UTF-32 here);
// the "ANSI code page" of the original platform is UTF-8, and some formats count UTF-16 units.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Wide text to UTF-8. Code points that cannot be encoded (surrogates, values above U+10FFFF)
// become U+FFFD.
std::string ToUtf8(std::wstring_view text);

// UTF-8 to wide text. Malformed sequences become U+FFFD, one per bad byte, never dropped silently.
std::wstring FromUtf8(std::string_view text);

// Wide text to UTF-16 code units (for hashes and comparisons defined over 16-bit units).
std::u16string ToUtf16(std::wstring_view text);

// UTF-16 code units to wide text; unpaired surrogates become U+FFFD.
std::wstring FromUtf16(std::u16string_view text);

// Text folded for comparing without regard to case: Unicode's simple case folding, the same in
// every locale ("\u00C4" and "\u00E4" fold alike whatever the user's language). Two texts are equal
// without regard to case when their foldings are equal. Values that are no code point stay.
std::wstring FoldCase(std::wstring_view text);

}  // namespace platform
