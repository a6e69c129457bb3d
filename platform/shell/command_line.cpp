// Splitting a command line, in a file of its own so that a library needing only it (the launcher
// of the maker's helper library) links nothing else of the shell.
#include "platform/shell/shell.h"

namespace platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view arguments) {
  std::vector<std::wstring> result;
  std::size_t i = 0;
  const std::size_t n = arguments.size();
  while (true) {
    while (i < n && IsBlank(arguments[i])) ++i;
    if (i >= n) break;

    std::wstring arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(arguments[i]))) {
      const wchar_t c = arguments[i];
      if (c == L'\\') {
        std::size_t backslashes = 0;
        while (i < n && arguments[i] == L'\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && arguments[i] == L'"') {
          arg.append(backslashes / 2, L'\\');
          if (backslashes % 2 == 1) {
            arg.push_back(L'"');
            ++i;
          }
          // An even count leaves the quote to the code below.
        } else {
          arg.append(backslashes, L'\\');
        }
      } else if (c == L'"') {
        if (quoted && i + 1 < n && arguments[i + 1] == L'"') {
          arg.push_back(L'"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(c);
        ++i;
      }
    }
    result.push_back(std::move(arg));
  }
  return result;
}

}  // namespace platform
