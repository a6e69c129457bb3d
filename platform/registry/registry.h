// The registry the program reads its machine and user settings from: HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER with typed values, kept in one text file per hive.
//
// Where the hives live:
//   - DL_REGISTRY_DIR, when set, is one folder holding both: "machine.reg" and "user.reg";
//   - otherwise HKEY_CURRENT_USER is $XDG_CONFIG_HOME/downloader/registry/user.reg (default
//     ~/.config), and HKEY_LOCAL_MACHINE the first "downloader/registry/machine.reg" found in
//     $XDG_CONFIG_DIRS (default /etc/xdg); writes to it go to the first folder of that list.
// There is one view: KEY_WOW64_64KEY and KEY_WOW64_32KEY are accepted and change nothing.
//
// The current user's "Software\Microsoft\Windows\CurrentVersion\Internet Settings" always opens;
// when its hive sets no "ProxyEnable" or "ProxyServer", they are derived from http_proxy (or
// HTTP_PROXY): "ProxyServer" is the proxy's host:port (credentials and scheme dropped, port 1080
// when none is given, as curl assumes) and "ProxyEnable" is 1 with a proxy, else 0.
//
// String data is in wchar_t units (with the terminator), so sizes in bytes are counted in
// sizeof(wchar_t): a buffer of 260 characters is 260 * sizeof(wchar_t) bytes. The ANSI calls give
// and take UTF-8 bytes.
//
// Results are Win32 error numbers: 0, 2 for a missing key or value, 5 for a write through a key
// opened without KEY_SET_VALUE, 6 for a bad handle, 87 for a bad argument, 234 with the needed
// size when a buffer is too small, 1013 when a hive file cannot be written.
#pragma once

#include "platform/types/win_types.h"

struct RegistryKey;
using HKEY = RegistryKey*;
using REGSAM = DWORD;

extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_CURRENT_USER;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens a key for reading (KEY_QUERY_VALUE) and/or writing (KEY_SET_VALUE); options must be 0.
// A key exists when the hive holds it or any key below it. A null or empty sub-key opens the
// parent again. Key names are matched without regard to case (Unicode case folding).
LONG RegOpenKeyExW(HKEY parent, const wchar_t* sub_key, DWORD options, REGSAM access,
                   HKEY* result);
LONG RegOpenKeyExA(HKEY parent, const char* sub_key, DWORD options, REGSAM access, HKEY* result);
// The old form: full access.
LONG RegOpenKeyW(HKEY parent, const wchar_t* sub_key, HKEY* result);

// Opens a key, making it (and its parents) when it does not exist; disposition is optional.
LONG RegCreateKeyExW(HKEY parent, const wchar_t* sub_key, REGSAM access, HKEY* result,
                     DWORD* disposition);

// Reads a value (null or empty name: the key's default value). type, data and size are optional
// as in Win32: without data the size is reported; with too small a buffer 234 and the size.
LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);

// Stores a value in the hive file at once.
LONG RegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueW(HKEY key, const wchar_t* name);

// Closes a key opened by this module; the predefined keys need no closing.
LONG RegCloseKey(HKEY key);

namespace platform {

// Closes a registry key when it goes out of scope.
class RegKeyCloser {
 public:
  RegKeyCloser() = default;
  explicit RegKeyCloser(HKEY key) : key_(key) {}
  ~RegKeyCloser() { Reset(); }
  RegKeyCloser(const RegKeyCloser&) = delete;
  RegKeyCloser& operator=(const RegKeyCloser&) = delete;
  HKEY Get() const { return key_; }
  HKEY* Receive() {
    Reset();
    return &key_;
  }
  void Reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace platform
