// The maker's helper library "quvesk.dll" beside the program: its launcher starts programs, and
// with it a web page opens in the user's default browser.
#pragma once

#include <string>

#include "maker/quvesk/quvesk.h"
#include "platform/loader/loader.h"
#include "platform/types/win_types.h"

// The loaded helper library and its "GetFunctions"; both null when nothing is loaded.
struct HelperDllLoader {
  QuveskGetFunctionsFn m_pfnGetFunctions = nullptr;
  HMODULE m_hModule = nullptr;

  HelperDllLoader() = default;
  HelperDllLoader(const HelperDllLoader&) = delete;
  HelperDllLoader& operator=(const HelperDllLoader&) = delete;
  ~HelperDllLoader();
};

// Loads the library at path (shorter than 260 characters) and binds "GetFunctions". TRUE at once
// when the loader already holds both. FALSE (87 for a bad path) otherwise, nothing kept.
BOOL LoadHelperDll(HelperDllLoader& loader, const wchar_t* path);
void UnloadHelperDll(HelperDllLoader& loader);

// Starts program with the argument string through the helper library beside the program, loaded
// for this call only. The launcher's result (0 when started), or 1627 when the library, its
// "GetFunctions" or its table is missing.
int LaunchViaHelper(const wchar_t* program, const wchar_t* arguments);

// The executable of the user's default web browser, or "" when none is registered for "http".
std::wstring GetDefaultBrowserPath();

// Opens url in the default browser: "-url <url>" as its arguments, or the URL alone for Internet
// Explorer. 0, 87 when no browser is registered, else the launcher's result.
int OpenUrl(std::wstring url);

// url as one argument of an argument string: quoted (Windows command-line rules) when it holds
// blanks or quotes, as it is otherwise.
std::wstring QuoteArgument(const std::wstring& argument);
