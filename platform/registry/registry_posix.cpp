#include "platform/registry/registry.h"

#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/hive_file.h"
#include "platform/registry/system_proxy.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Value;

enum class HiveId { kMachine, kUser };

struct RegistryKey {
  HiveId hive;
  std::wstring path;  // normalised, "" for the hive's root
  REGSAM access;
  bool predefined;
};

namespace {

RegistryKey g_machine_root{HiveId::kMachine, L"", KEY_ALL_ACCESS, true};
RegistryKey g_user_root{HiveId::kUser, L"", KEY_ALL_ACCESS, true};

constexpr std::wstring_view kInternetSettings =
    L"software\\microsoft\\windows\\currentversion\\internet settings";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The hive file to read, or to write (the machine hive is read from the first folder of
// XDG_CONFIG_DIRS that has one, and written where it was found or else to the first folder).
std::string HiveFile(HiveId hive) {
  const char* file = hive == HiveId::kMachine ? "machine.reg" : "user.reg";
  if (const std::string folder = Env("DL_REGISTRY_DIR"); !folder.empty()) {
    return folder + "/" + file;
  }
  const std::string tail = std::string("/downloader/registry/") + file;
  if (hive == HiveId::kUser) {
    std::string base = Env("XDG_CONFIG_HOME");
    if (base.empty() || base.front() != '/') base = HomeFolder() + "/.config";
    return base + tail;
  }
  std::string dirs = Env("XDG_CONFIG_DIRS");
  if (dirs.empty()) dirs = "/etc/xdg";
  std::string first;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    if (first.empty()) first = dir + tail;
    if (FileExists(dir + tail)) return dir + tail;
  }
  return first.empty() ? "/etc/xdg" + tail : first;
}

// The largest hive file that readers take.
constexpr std::size_t kMaxHiveBytes = std::size_t{16} << 20;

// The hive's contents: empty when there is no hive file, nothing when there is one that cannot be
// read (too large, not readable, not a regular file), which a write must leave alone.
std::optional<Hive> ReadHive(HiveId hive) {
  std::vector<BYTE> bytes;
  const std::wstring path = platform::FromNativePath(HiveFile(hive));
  if (!platform::ReadWholeFile(path, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, bytes,
                               kMaxHiveBytes)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Hive{};
    return std::nullopt;
  }
  return platform::registry::ParseHive(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// What a reader sees: a hive that cannot be read holds nothing.
Hive LoadHive(HiveId hive) { return ReadHive(hive).value_or(Hive{}); }

bool MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return true;
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeFolders(platform::ParentFolder(folder), mode)) return false;
  return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

// Read-modify-write of a hive under an exclusive lock; the new file replaces the old one in one
// rename, so readers see either. The user's hive is private to the user.
LONG ModifyHive(HiveId hive, const std::function<LONG(Hive&)>& change) {
  const std::string file = HiveFile(hive);
  const bool user = hive == HiveId::kUser;
  if (!MakeFolders(platform::ParentFolder(file), user ? 0700 : 0755)) return ERROR_CANTWRITE;
  const int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return ERROR_CANTWRITE;
  struct LockGuard {
    int fd;
    ~LockGuard() { close(fd); }
  } guard{lock};
  if (flock(lock, LOCK_EX) != 0) return ERROR_CANTWRITE;

  std::optional<Hive> contents = ReadHive(hive);
  if (!contents) return ERROR_CANTWRITE;  // rewriting it would lose what it holds
  if (const LONG result = change(*contents); result != ERROR_SUCCESS) return result;
  const std::string text = platform::registry::FormatHive(*contents);
  // A hive its readers could not take would lose every value in it, as Windows' hives cannot grow
  // without bound either.
  if (text.size() > kMaxHiveBytes) return ERROR_NO_SYSTEM_RESOURCES;
  const std::span bytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
  return platform::WriteFileAtomically(file, bytes, user ? 0600 : 0644) ? ERROR_SUCCESS
                                                                         : ERROR_CANTWRITE;
}

bool IsInternetSettings(const RegistryKey& key) {
  return key.hive == HiveId::kUser &&
         platform::EqualsIgnoringCase(key.path, kInternetSettings);
}

// The key path below a parent, or nothing for a sub-key that leaves the hive.
std::wstring ChildPath(const RegistryKey& parent, std::wstring_view sub_key) {
  const std::wstring sub = platform::registry::NormalizeKeyPath(sub_key);
  if (parent.path.empty()) return sub;
  if (sub.empty()) return parent.path;
  return parent.path + L"\\" + sub;
}

bool KeyExists(HiveId hive, const std::wstring& path) {
  if (path.empty()) return true;
  if (hive == HiveId::kUser) {
    // The Internet Settings key and the keys above it are always there.
    const std::wstring folded = platform::registry::FoldName(path);
    const std::wstring settings(kInternetSettings);
    if (settings.compare(0, folded.size(), folded) == 0 &&
        (folded.size() == settings.size() || settings[folded.size()] == L'\\')) {
      return true;
    }
  }
  return LoadHive(hive).Contains(path);
}

bool Valid(HKEY key) { return key != nullptr; }

// The value as the hive holds it, or as derived from the environment.
std::optional<Value> LookUp(const RegistryKey& key, std::wstring_view name) {
  const Hive hive = LoadHive(key.hive);
  if (const Key* entry = hive.Find(key.path)) {
    if (const Value* value = entry->Find(name)) return *value;
  }
  if (!IsInternetSettings(key)) return std::nullopt;
  const std::wstring folded = platform::registry::FoldName(name);
  const std::wstring server = platform::registry::SystemProxyFromEnvironment();
  if (folded == L"proxyenable") {
    return Value{L"ProxyEnable", REG_DWORD, platform::registry::DwordData(server.empty() ? 0 : 1)};
  }
  if (folded == L"proxyserver" && !server.empty()) {
    return Value{L"ProxyServer", REG_SZ, platform::registry::StringData(server)};
  }
  return std::nullopt;
}

LONG CopyOut(const std::vector<BYTE>& data, DWORD value_type, DWORD* type, BYTE* out,
             DWORD* size) {
  if (type) *type = value_type;
  if (out && !size) return ERROR_INVALID_PARAMETER;
  const auto needed = static_cast<DWORD>(data.size());
  if (!size) return ERROR_SUCCESS;
  if (!out) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(out, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// String data in wchar_t units as UTF-8 bytes, each terminator kept as one zero byte.
std::vector<BYTE> AnsiData(const std::vector<BYTE>& data) {
  std::wstring units(data.size() / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
  const std::string text = platform::ToUtf8(units);
  return std::vector<BYTE>(text.begin(), text.end());
}

}  // namespace

HKEY const HKEY_LOCAL_MACHINE = &g_machine_root;
HKEY const HKEY_CURRENT_USER = &g_user_root;

LONG RegOpenKeyExW(HKEY parent, const wchar_t* sub_key, DWORD options, REGSAM access,
                   HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!Valid(parent)) return ERROR_INVALID_HANDLE;
  if (options != 0) return ERROR_INVALID_PARAMETER;
  const std::wstring path = ChildPath(*parent, sub_key ? sub_key : L"");
  if (!KeyExists(parent->hive, path)) return ERROR_FILE_NOT_FOUND;
  *result = std::make_unique<RegistryKey>(RegistryKey{parent->hive, path, access, false}).release();
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY parent, const char* sub_key, DWORD options, REGSAM access, HKEY* result) {
  const std::wstring wide = platform::FromUtf8(sub_key ? sub_key : "");
  return RegOpenKeyExW(parent, wide.c_str(), options, access, result);
}

LONG RegOpenKeyW(HKEY parent, const wchar_t* sub_key, HKEY* result) {
  return RegOpenKeyExW(parent, sub_key, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExW(HKEY parent, const wchar_t* sub_key, REGSAM access, HKEY* result,
                     DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!Valid(parent)) return ERROR_INVALID_HANDLE;
  const std::wstring path = ChildPath(*parent, sub_key ? sub_key : L"");
  bool created = false;
  if (!path.empty()) {
    const LONG status = ModifyHive(parent->hive, [&](Hive& hive) {
      hive.Obtain(path, &created);
      return static_cast<LONG>(ERROR_SUCCESS);
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = std::make_unique<RegistryKey>(RegistryKey{parent->hive, path, access, false}).release();
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if (reserved) return ERROR_INVALID_PARAMETER;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const auto value = LookUp(*key, name ? name : L"");
  if (!value) return ERROR_FILE_NOT_FOUND;
  return CopyOut(value->data, value->type, type, data, size);
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if (reserved) return ERROR_INVALID_PARAMETER;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const auto value = LookUp(*key, platform::FromUtf8(name ? name : ""));
  if (!value) return ERROR_FILE_NOT_FOUND;
  const std::vector<BYTE> bytes = IsStringType(value->type) ? AnsiData(value->data) : value->data;
  return CopyOut(bytes, value->type, type, data, size);
}

LONG RegSetValueExW(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if (reserved != 0 || (!data && size != 0)) return ERROR_INVALID_PARAMETER;
  if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (key->path.empty()) return ERROR_INVALID_PARAMETER;  // no values at a hive's root
  Value value{name ? name : L"", type, std::vector<BYTE>(data, data + size)};
  return ModifyHive(key->hive, [&](Hive& hive) {
    Key& entry = hive.Obtain(key->path);
    if (Value* existing = entry.Find(value.name)) {
      existing->type = value.type;
      existing->data = value.data;
    } else {
      entry.values.push_back(value);
    }
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegDeleteValueW(HKEY key, const wchar_t* name) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::wstring wanted = name ? name : L"";
  return ModifyHive(key->hive, [&](Hive& hive) {
    const Key* found = hive.Find(key->path);
    if (!found || !found->Find(wanted)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    auto& values = hive.Obtain(key->path).values;
    std::erase_if(values, [&](const Value& v) {
      return platform::EqualsIgnoringCase(v.name, wanted);
    });
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG RegCloseKey(HKEY key) {
  if (!Valid(key)) return ERROR_INVALID_HANDLE;
  if (!key->predefined) {
    std::unique_ptr<RegistryKey> owner(key);  // every other handle was made by make_unique
  }
  return ERROR_SUCCESS;
}
