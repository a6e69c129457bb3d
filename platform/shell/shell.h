// Starting programs and opening documents and URLs, as ShellExecuteW does.
//
// - A program (a file with execute permission) is started directly with an argument vector: the
//   parameters are split by the Windows command-line rules and never pass through a shell.
// - A URL ("scheme:...") or a document is handed to the handler that the registry names under
//   "Software\Classes\<scheme or .ext>\shell\open\command" (current user first, then machine;
//   "%1" is the target, "%*" the parameters), else to xdg-open.
// - A bare name is looked for in the working folder, then along PATH; a relative path is taken
//   from the working folder when one is given.
// The show command has no meaning here and is accepted as given. Nothing waits for the started
// program; it is reaped in the background.
#pragma once

#include "platform/types/win_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// Above 32 on success, with the thread's last error 0. Otherwise the old small error value
// (2, 3, 5, 31 ...) and the Win32 error in the thread's last error: 2 or 3 for a file or folder
// that is not there, 5 for a file that may not be run, 267 for a missing working folder, 1155
// for an unknown verb or a document no handler takes.
std::intptr_t ShellExecute(std::wstring_view verb, std::wstring_view file,
                           std::wstring_view parameters, std::wstring_view directory, int show);

// Splits parameters into arguments by the rules of the Windows command line: white space
// separates, double quotes group, backslashes escape only in front of a double quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view text);

// True for "scheme:rest" with a scheme of at least two letters (URLs, mailto:).
bool HasUrlScheme(std::wstring_view text);

}  // namespace platform
