#include "platform/loader/loader.h"

#include <dlfcn.h>

#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace platform {

std::wstring SharedLibraryPathFor(std::wstring_view module_name) {
  constexpr std::wstring_view kDll = L".dll";
  const std::size_t slash = module_name.find_last_of(L'/');
  const std::size_t base = slash == std::wstring_view::npos ? 0 : slash + 1;
  std::wstring_view file = module_name.substr(base);
  if (file.size() <= kDll.size()) return std::wstring(module_name);
  if (!EqualsIgnoringAsciiCase(file.substr(file.size() - kDll.size()), kDll)) {
    return std::wstring(module_name);
  }
  std::wstring path(module_name.substr(0, base));
  path += L"lib";
  path += file.substr(0, file.size() - kDll.size());
  path += L".so";
  return path;
}

}  // namespace platform

namespace {

void* NativeHandle(HMODULE module) { return static_cast<void*>(module); }

// Hands the program's last error to a module that asks for it.
void BindLastError(void* handle) {
  void* bind = dlsym(handle, kPlatformModuleBindLastError);
  if (bind != nullptr) {
    reinterpret_cast<PlatformModuleBindLastErrorFn>(bind)(&GetLastError, &SetLastError);
  }
}

}  // namespace

HMODULE LoadLibraryExW(const wchar_t* file_name, void* /*reserved*/, DWORD /*flags*/) {
  if (file_name == nullptr || *file_name == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path;
  if (!platform::ToNativePath(platform::SharedLibraryPathFor(file_name), path)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  BindLastError(handle);
  return static_cast<HMODULE>(handle);
}

HMODULE LoadLibraryW(const wchar_t* file_name) { return LoadLibraryExW(file_name, nullptr, 0); }

FARPROC GetProcAddress(HMODULE module, const char* proc_name) {
  if (module == nullptr || proc_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* address = dlsym(NativeHandle(module), proc_name);
  if (address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dlclose(NativeHandle(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
