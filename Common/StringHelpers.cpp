#include "Common/StringHelpers.h"

#include <algorithm>
#include <climits>

#include "platform/text/text.h"

BOOL SplitString(std::vector<std::wstring>& out, std::wstring text, const std::wstring& delim) {
  out.clear();
  const wchar_t first = delim.empty() ? L'\0' : delim.front();
  const std::size_t width = (static_cast<unsigned long>(first) & 0x80u) ? 2 : 1;
  std::size_t start = 0;  // the remaining text begins here
  while (text.size() - start > 1) {
    const std::size_t found = text.find(delim, start);
    if (found == std::wstring::npos) break;
    out.push_back(text.substr(start, found - start));
    start = std::min(text.size(), found + width);
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return TRUE;
}

bool IsWideSpace(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

int WideToInt(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWideSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

