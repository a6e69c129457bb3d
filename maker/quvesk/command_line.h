// Splitting an argument string into arguments by the rules of a Windows command line: blanks
// separate arguments; double quotes group blanks into one argument; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal; inside quotes, two quotes give one literal quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quvesk {

std::vector<std::wstring> SplitCommandLine(std::wstring_view arguments);

}  // namespace quvesk
