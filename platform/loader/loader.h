// Loading a module at run time and binding its entry points by name.
//
// A module named "X.dll" (any letter case) is the shared library "libX.so" in the same folder;
// any other name is opened as it is. Failures set the thread's last error: 126 when the module
// cannot be found or loaded, 127 when an entry point is missing, 87 for a null argument.
//
// Modules loaded here share the caller's last error: a module that exports
// "PlatformModule_BindLastError" receives the program's GetLastError/SetLastError when it is
// loaded, so an error it sets is the one the caller reads, as with one system-wide last error.
#pragma once

#include <string>
#include <string_view>

#include "platform/types/win_types.h"

struct LoadedModule;
using HMODULE = LoadedModule*;
using FARPROC = void (*)();

// LoadLibraryExW flag: resolve the module's own dependencies from its folder. Libraries find
// theirs through their run path here, so the flag is accepted and changes nothing.
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

HMODULE LoadLibraryW(const wchar_t* file_name);
HMODULE LoadLibraryExW(const wchar_t* file_name, void* reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, const char* proc_name);
BOOL FreeLibrary(HMODULE module);

namespace platform {

// The file a module name stands for: "dir/X.dll" -> "dir/libX.so"; other names unchanged.
std::wstring SharedLibraryPathFor(std::wstring_view module_name);

}  // namespace platform

// What a module exports to share the program's last error (see above).
using PlatformGetLastErrorFn = DWORD (*)();
using PlatformSetLastErrorFn = void (*)(DWORD);
using PlatformModuleBindLastErrorFn = void (*)(PlatformGetLastErrorFn, PlatformSetLastErrorFn);
inline constexpr const char* kPlatformModuleBindLastError = "PlatformModule_BindLastError";
