#include "platform/text/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte 0x80 to 0xFF of a path that is not UTF-8 stands as U+DC80 to U+DCFF.
constexpr char32_t kEscapedByteBase = 0xDC00;
constexpr char32_t kFirstEscapedByte = 0xDC80;
constexpr char32_t kLastEscapedByte = 0xDCFF;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// One character's UTF-8 bytes; returns their count (1 to 4).
std::size_t EncodeUtf8(char32_t c, char (&out)[4]) {
  if (!IsScalarValue(c)) c = kReplacement;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Decodes one UTF-8 sequence starting at text[i]; advances i past it. A malformed or overlong
// sequence consumes one byte and yields U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  std::size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < minimum || !IsScalarValue(c)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return c;
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out(Utf8Length(text), '\0');
  ToUtf8Into(text, out);
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(static_cast<wchar_t>(DecodeUtf8(text, i)));
  return out;
}

std::wstring FromNativePath(std::string_view native) {
  std::wstring out;
  out.reserve(native.size());
  for (std::size_t i = 0; i < native.size();) {
    const std::size_t start = i;
    const char32_t c = DecodeUtf8(native, i);
    // A malformed sequence gives up one byte at a time; a real U+FFFD takes three.
    const bool malformed = c == kReplacement && i - start == 1;
    out.push_back(static_cast<wchar_t>(
        malformed ? kEscapedByteBase + static_cast<unsigned char>(native[start]) : c));
  }
  return out;
}

bool ToNativePath(std::wstring_view path, std::string& native) {
  std::string out;
  out.reserve(path.size());
  bool escaped = false;
  char bytes[4];
  for (const wchar_t w : path) {
    const auto c = static_cast<char32_t>(w);
    if (c >= kFirstEscapedByte && c <= kLastEscapedByte) {
      out.push_back(static_cast<char>(c - kEscapedByteBase));
      escaped = true;
    } else if (c == 0 || !IsScalarValue(c)) {
      return false;
    } else {
      out.append(bytes, EncodeUtf8(c, bytes));
    }
  }
  if (escaped && FromNativePath(out) != path) return false;
  native = std::move(out);
  return true;
}

bool IsUtf8(std::string_view text) {
  std::array<wchar_t, 256> wide;
  std::array<char, 4 * 256> back;
  while (!text.empty()) {
    std::size_t consumed = 0;
    const std::size_t characters = FromUtf8Into(text, wide, &consumed);
    if (consumed == 0) return false;
    const std::size_t bytes = ToUtf8Into(std::wstring_view(wide.data(), characters), back);
    if (std::string_view(back.data(), bytes) != text.substr(0, consumed)) return false;
    text.remove_prefix(consumed);
  }
  return true;
}

std::size_t Utf8Length(std::wstring_view text) {
  std::size_t length = 0;
  char bytes[4];
  for (wchar_t w : text) length += EncodeUtf8(static_cast<char32_t>(w), bytes);
  return length;
}

std::size_t ToUtf8Into(std::wstring_view text, std::span<char> into, std::size_t* consumed) {
  std::size_t written = 0;
  std::size_t done = 0;
  char bytes[4];
  for (; done < text.size(); ++done) {
    const std::size_t count = EncodeUtf8(static_cast<char32_t>(text[done]), bytes);
    if (count > into.size() - written) break;
    std::copy(bytes, bytes + count, into.begin() + static_cast<std::ptrdiff_t>(written));
    written += count;
  }
  if (consumed) *consumed = done;
  return written;
}

std::size_t FromUtf8Into(std::string_view text, std::span<wchar_t> into, std::size_t* consumed) {
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < text.size() && written < into.size()) {
    into[written++] = static_cast<wchar_t>(DecodeUtf8(text, i));
  }
  if (consumed) *consumed = i;
  return written;
}

std::u16string ToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    char32_t c = static_cast<char32_t>(w);
    if (!IsScalarValue(c)) c = kReplacement;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(static_cast<wchar_t>(kReplacement));
    } else {
      out.push_back(static_cast<wchar_t>(u));
    }
  }
  return out;
}

std::string AsciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace platform
