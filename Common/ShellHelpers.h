// Starting a program or opening a document or URL through the shell, with a second attempt from
// the program's per-user "App Paths" registration.
#pragma once

#include "platform/types/win_types.h"

#include <string>

// 0 on success, else the Win32 error number (of the second attempt when one was made).
DWORD ZvShellExecute(std::wstring verb, std::wstring file, std::wstring parameters, int show);

// True when text is a URL with a scheme and a server ("https://host/...").
bool IsUrlWithServer(const std::wstring& text);

// True when text is an http or https address with a server: what a link of the program opens.
bool IsWebPageUrl(const std::wstring& text);

// Opens this file and no other: unlike ZvShellExecute, no program of its name registered
// elsewhere is tried in its place. 0, else the Win32 error number.
DWORD ShellOpenExactly(const std::wstring& path, int show);
