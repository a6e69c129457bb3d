#include "Common/WideFormat.h"

#include <cwchar>
#include <cwctype>

namespace {

bool IsFlagOrWidth(wchar_t c) {
  return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0' || c == L'.' ||
         c == L'*' || c == L'$' || std::iswdigit(static_cast<wint_t>(c));
}

}  // namespace

std::wstring TranslateWideFormat(const wchar_t* format) {
  std::wstring out;
  if (format == nullptr) return out;
  for (const wchar_t* p = format; *p != L'\0';) {
    if (*p != L'%') {
      out.push_back(*p++);
      continue;
    }
    out.push_back(*p++);
    if (*p == L'%') {
      out.push_back(*p++);
      continue;
    }
    while (*p != L'\0' && IsFlagOrWidth(*p)) out.push_back(*p++);
    // Length modifier, in the program's convention.
    bool narrow = false;
    bool wide = false;
    if (*p == L'h' && (p[1] == L's' || p[1] == L'c')) {
      narrow = true;
      ++p;
    } else if ((*p == L'l' || *p == L'w') && (p[1] == L's' || p[1] == L'c')) {
      wide = true;
      ++p;
    } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
      out += L"ll";
      p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
      p += 3;
    } else {
      while (*p == L'h' || *p == L'l' || *p == L'L' || *p == L'q' || *p == L'j' || *p == L'z' ||
             *p == L't') {
        out.push_back(*p++);
      }
    }
    switch (*p) {
      case L's':
      case L'c':
        if (!narrow) out.push_back(L'l');
        out.push_back(*p++);
        break;
      case L'S':
      case L'C':
        // Narrow, unless an explicit "l"/"w" said wide.
        if (wide) out.push_back(L'l');
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*p++))));
        break;
      case L'\0':
        break;
      default:
        out.push_back(*p++);
        break;
    }
  }
  return out;
}

int FormatWideTruncatedV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                         va_list args) {
  if (buffer == nullptr || capacity == 0) return -1;
  std::wmemset(buffer, L'\0', capacity);
  if (format == nullptr) return -1;
  const std::wstring translated = TranslateWideFormat(format);
  const int written = std::vswprintf(buffer, capacity, translated.c_str(), args);
  // On overflow the C library has written capacity - 1 characters but no terminator.
  if (written < 0) buffer[capacity - 1] = L'\0';
  return written;
}

int FormatWideTruncated(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = FormatWideTruncatedV(buffer, capacity, format, args);
  va_end(args);
  return written;
}
