// The one place where text changes encoding. The program's strings are wchar_t (UTF-32 here);
// the "ANSI code page" of the original platform is UTF-8, and some formats count UTF-16 units.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Wide text to UTF-8. Code points that cannot be encoded (surrogates, values above U+10FFFF)
// become U+FFFD.
std::string ToUtf8(std::wstring_view text);

// UTF-8 to wide text. Malformed sequences become U+FFFD, one per bad byte, never dropped silently.
std::wstring FromUtf8(std::string_view text);

// True when text is well-formed UTF-8: ToUtf8(FromUtf8(text)) gives it back unchanged. Takes no
// heap block, whatever the length.
bool IsUtf8(std::string_view text);

// The same conversions into a caller's buffer, for paths that must take no heap block. Each
// writes as many whole characters as fit and gives the same units as ToUtf8 and FromUtf8, so a
// text converted piece by piece (going on where the last piece stopped) comes out identical.
// The bytes ToUtf8 gives for the text.
std::size_t Utf8Length(std::wstring_view text);
// Returns the bytes written; *consumed (when given) gets the characters of text converted.
std::size_t ToUtf8Into(std::wstring_view text, std::span<char> into,
                       std::size_t* consumed = nullptr);
// Returns the characters written; *consumed (when given) gets the bytes of text converted.
std::size_t FromUtf8Into(std::string_view text, std::span<wchar_t> into,
                         std::size_t* consumed = nullptr);

// Paths. A Linux file name is bytes, which need not be UTF-8; a path keeps its name exactly:
// each byte of a malformed sequence becomes the character U+DC80 + (byte - 0x80), a lone
// surrogate that no UTF-8 text and no other conversion here produces, and turns back into that
// byte. Valid UTF-8 converts as FromUtf8 and ToUtf8 convert it.
std::wstring FromNativePath(std::string_view native);
// The bytes of a path, or false for one that no file name can hold: a zero character, a value
// that is no code point (other than an escaped byte), or escaped bytes that would read as UTF-8
// and so name the file of other characters.
bool ToNativePath(std::wstring_view path, std::string& native);

// Wide text to UTF-16 code units (for hashes and comparisons defined over 16-bit units).
std::u16string ToUtf16(std::wstring_view text);

// UTF-16 code units to wide text; unpaired surrogates become U+FFFD.
std::wstring FromUtf16(std::u16string_view text);

// Text folded for comparing without regard to case: Unicode's simple case folding, the same in
// every locale ("\u00C4" and "\u00E4" fold alike whatever the user's language). Two texts are equal
// without regard to case when their foldings are equal. Values that are no code point stay.
std::wstring FoldCase(std::wstring_view text);
wchar_t FoldCase(wchar_t c);

// Equal without regard to case (by FoldCase), for names: file, section, key, value, signer names.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);

// For what is ASCII by definition (URL schemes, class names, file extensions): only A to Z fold,
// whatever the locale; every other character must match exactly.
constexpr wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}
namespace detail {
template <typename Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a,
                                       std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
}  // namespace detail
constexpr bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  return detail::EqualsIgnoringAsciiCase(a, b);
}
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return detail::EqualsIgnoringAsciiCase(a, b);
}

// A copy with only A to Z lowered, whatever the locale: the C library's tolower follows the
// user's locale once the UI has set it (in Turkish, 'I' stays 'I').
std::string AsciiLowercase(std::string_view text);

}  // namespace platform
