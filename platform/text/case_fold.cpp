// Case folding through ICU's character properties, which carry no locale.
#include "platform/text/text.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace platform {

wchar_t FoldCase(wchar_t c) {
  const auto code = static_cast<UChar32>(c);
  if (code < 0 || code > 0x10FFFF) return c;
  return static_cast<wchar_t>(u_foldCase(code, U_FOLD_CASE_DEFAULT));
}

std::wstring FoldCase(std::wstring_view text) {
  std::wstring folded(text);
  for (wchar_t& c : folded) c = FoldCase(c);
  return folded;
}

// Simple folding maps one character to one, so equal texts have equal lengths.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](wchar_t x, wchar_t y) { return x == y || FoldCase(x) == FoldCase(y); });
}

}  // namespace platform
