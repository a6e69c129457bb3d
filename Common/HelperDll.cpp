#include "Common/HelperDll.h"

#include <cwchar>

#include "Common/PathHelpers.h"
#include "platform/error/last_error.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace {

constexpr wchar_t kHelperDllName[] = L"quvesk.dll";

}  // namespace

HelperDllLoader::~HelperDllLoader() { UnloadHelperDll(*this); }

BOOL LoadHelperDll(HelperDllLoader& loader, const wchar_t* path) {
  if (path == nullptr || std::wcslen(path) >= MAX_PATH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (loader.m_hModule != nullptr && loader.m_pfnGetFunctions != nullptr) return TRUE;

  loader.m_hModule = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader.m_hModule == nullptr) return FALSE;
  loader.m_pfnGetFunctions =
      reinterpret_cast<QuveskGetFunctionsFn>(GetProcAddress(loader.m_hModule, kQuveskGetFunctions));
  if (loader.m_pfnGetFunctions != nullptr) return TRUE;
  UnloadHelperDll(loader);
  return FALSE;
}

void UnloadHelperDll(HelperDllLoader& loader) {
  if (loader.m_hModule != nullptr) FreeLibrary(loader.m_hModule);
  loader.m_hModule = nullptr;
  loader.m_pfnGetFunctions = nullptr;
}

int LaunchViaHelper(const wchar_t* program, const wchar_t* arguments) {
  wchar_t folder[MAX_PATH + 1] = {};
  GetProgramDirectory(folder);
  if (folder[0] == L'\0') return static_cast<int>(ERROR_FUNCTION_FAILED);
  const std::wstring path = std::wstring(folder) + L"/" + kHelperDllName;

  HelperDllLoader loader;
  if (!LoadHelperDll(loader, path.c_str())) return static_cast<int>(ERROR_FUNCTION_FAILED);
  const QuveskEntry* table = loader.m_pfnGetFunctions();
  if (table == nullptr || table[kQuveskLaunchIndex] == nullptr) {
    return static_cast<int>(ERROR_FUNCTION_FAILED);
  }
  const auto launch = reinterpret_cast<QuveskLaunchFn>(table[kQuveskLaunchIndex]);
  return static_cast<int>(launch(program, arguments, 0));
}

std::wstring GetDefaultBrowserPath() {
  wchar_t buffer[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  AssocQueryStringW(0, ASSOCSTR_EXECUTABLE, L"http", L"open", buffer, &size);
  return buffer;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  quoted.push_back(L'"');
  return quoted;
}

int OpenUrl(std::wstring url) {
  const std::wstring browser = GetDefaultBrowserPath();
  if (browser.empty()) return static_cast<int>(ERROR_INVALID_PARAMETER);

  // The URL stays one argument whatever it holds, so it cannot add options of its own.
  const std::wstring argument = QuoteArgument(url);
  const std::wstring arguments =
      platform::FoldCase(browser).find(L"iexplore") == std::wstring::npos ? L"-url " + argument : argument;
  // The test is made on the lower-cased path; the browser is started by its real name, since
  // file names here tell letter case apart.
  return LaunchViaHelper(browser.c_str(), arguments.c_str());
}
