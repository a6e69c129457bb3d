#include "Common/StringHelpers.h"

#include <algorithm>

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
