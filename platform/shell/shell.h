// Starting programs, opening documents and URLs (as ShellExecuteW does), and what opens a kind of
// file or URL (as AssocQueryStringW answers it).
//
// ShellExecute:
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
#include <optional>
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

// Splits an argument string into arguments by the rules of a Windows command line: blanks
// separate arguments; double quotes group blanks into one argument; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal; inside quotes, two quotes give one literal quote.
std::vector<std::wstring> SplitCommandLine(std::wstring_view arguments);

// True for "scheme:rest" with a scheme of at least two letters (URLs, mailto:).
bool HasUrlScheme(std::wstring_view text);

// The command line that the registry stand-in names for a verb on a kind of target ("http",
// ".txt", "Folder"): the default value of "Software\Classes\<kind>\shell\<verb>\command",
// current user first, then the machine. Nothing when neither names one.
std::optional<std::wstring> RegisteredCommand(std::wstring_view kind, std::wstring_view verb);

// Starts the program at path (a file path; nothing is searched) with argv (argv[0] included) and
// the caller's environment, in directory when one is given, detached from the caller: in a
// session of its own, with every signal at its default action and none blocked, and none of the
// caller's descriptors beyond standard input, output and error. Nothing waits for it; a thread of
// the caller reaps it when it ends (code that does this from a loaded module must keep that
// module loaded). Returns 0 once the program runs, else the errno of the failure (ENOENT, EACCES,
// ENOEXEC ...).
int StartDetachedProcess(const std::string& path, const std::vector<std::string>& argv,
                         const std::string& directory = {});

// True when path names a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

// The first regular file with execute permission called name (a bare name, native encoding) in
// the folders of PATH, or in the usual system folders when PATH is not set. Only absolute folders
// count: an empty or relative entry, which would mean the current folder, is skipped.
std::optional<std::string> FindOnPath(std::string_view name);

}  // namespace platform

// AssocQueryStringW: for a kind ("http", ".txt") and a verb (null means "open") the command is, in
// this order:
//   - the registry stand-in's "Software\Classes\<kind>\shell\<verb>\command" default value,
//     current user first, then the machine;
//   - for a URL scheme and the verb "open", the desktop's default application for it
//     ("xdg-mime query default x-scheme-handler/<kind>"), whose desktop entry gives the command.
// The executable is the command's first word, found along PATH when it has no folder.

inline constexpr DWORD ASSOCSTR_COMMAND = 1;
inline constexpr DWORD ASSOCSTR_EXECUTABLE = 2;

inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);

// Writes the command line (ASSOCSTR_COMMAND) or the executable's path (ASSOCSTR_EXECUTABLE) into
// out, whose capacity *out_size (characters, terminator included) receives the size needed.
// S_OK; S_FALSE when out is null (only the size); E_POINTER when out is too small;
// HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION) when nothing opens the kind; E_INVALIDARG for a null
// kind or size, flags other than 0, or another kind of string.
HRESULT AssocQueryStringW(DWORD flags, DWORD str, const wchar_t* assoc, const wchar_t* extra,
                          wchar_t* out, DWORD* out_size);
