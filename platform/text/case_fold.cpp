// Case folding through ICU's character properties, which carry no locale.
#include "platform/text/text.h"

#include <unicode/uchar.h>

namespace platform {

std::wstring FoldCase(std::wstring_view text) {
  std::wstring folded(text);
  for (wchar_t& c : folded) {
    const auto code = static_cast<UChar32>(c);
    if (code >= 0 && code <= 0x10FFFF) {
      c = static_cast<wchar_t>(u_foldCase(code, U_FOLD_CASE_DEFAULT));
    }
  }
  return folded;
}

}  // namespace platform
