#include "downloader/ProxyHelper.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "Common/PathHelpers.h"
#include "Common/StringHelpers.h"
#include "downloader/DownloadFiles.h"
#include "downloader/INetEx.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace {

constexpr wchar_t kSection[] = L"proxy";
constexpr wchar_t kInternetSettings[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::size_t kProxyServerRoom = 1024;

// The file holds a password: a new one is made for its owner alone, and an existing one loses
// every right of others, before anything is written into it.
void RestrictToOwner(const std::wstring& path) {
  platform::File::Open(path, platform::GENERIC_WRITE, 0, platform::CREATE_NEW, 0600);
  std::string native;
  if (!platform::NativePath(path, native)) return;
  std::error_code ignored;
  std::filesystem::permissions(native,
                               std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                               std::filesystem::perm_options::remove, ignored);
}

// The host is the text before the first ":", the port the text between it and the next ":". An
// IPv6 literal in brackets ("[::1]:3128") is the host without them: its own colons are no port.
void SplitHostAndPort(const std::wstring& text, std::wstring& host, std::wstring& port) {
  std::size_t colon = text.find(L':');
  host = text.substr(0, colon);
  const std::size_t close = text.find(L']');
  if (text.starts_with(L'[') && close != std::wstring::npos) {
    host = text.substr(1, close - 1);
    colon = text.find(L':', close);
  }
  port.clear();
  if (colon == std::wstring::npos) return;
  const std::size_t next = text.find(L':', colon + 1);
  port = text.substr(colon + 1, next == std::wstring::npos ? std::wstring::npos : next - colon - 1);
}

}  // namespace

std::wstring ProgramConfigPath() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  GetProgramDirectory(folder);
  if (folder[0] == L'\0') return {};
  return JoinedPath(folder.data(), kConfigName);
}

CProxyHelper& CProxyHelper::GetInstance() {
  static CProxyHelper instance;
  return instance;
}

CProxyHelper::CProxyHelper() { LoadConfig(); }

DWORD CProxyHelper::LoadConfig() { return LoadConfigFrom(ProgramConfigPath()); }

DWORD CProxyHelper::LoadConfigFrom(const std::wstring& path) {
  std::lock_guard lock(m_mutex);
  m_strPath = path;
  m_config = std::make_unique<CCryptoIniMgrSeed>();  // nothing of an earlier file stays
  if (!m_config->LoadFile(path)) {
    const DWORD error = GetLastError();
    m_mayReplaceFile = error == ERROR_FILE_NOT_FOUND;
    return error;
  }
  m_mayReplaceFile = true;
  return 0;
}

int CProxyHelper::GetProxyInfo(ProxyInfo* info) {
  if (info == nullptr) return 0;
  std::lock_guard lock(m_mutex);
  info->use = m_config->GetInt(kSection, L"use");
  info->addr = m_config->GetString(kSection, L"addr", L"");
  info->port = m_config->GetInt(kSection, L"port");
  info->username = m_config->GetString(kSection, L"username", L"");
  info->passwd = m_config->GetString(kSection, L"passwd", L"");
  return 1;
}

int CProxyHelper::SetProxyInfo(const ProxyInfo* info) {
  if (info == nullptr) return 0;
  // All of the entry or none of it: a password left from another entry would be sent with it.
  for (const std::wstring* text : {&info->addr, &info->username, &info->passwd}) {
    if (!CIniMgr::CanHold(text->c_str())) return 0;
  }
  std::lock_guard lock(m_mutex);
  m_config->WriteInt(kSection, L"use", info->use);
  m_config->WriteString(kSection, L"addr", info->addr.c_str());
  m_config->WriteInt(kSection, L"port", info->port);
  m_config->WriteString(kSection, L"username", info->username.c_str());
  m_config->WriteString(kSection, L"passwd", info->passwd.c_str());
  if (!m_strPath.empty() && m_mayReplaceFile) {
    RestrictToOwner(m_strPath);
    m_config->SaveFile(m_strPath);  // a failed save is not reported; the settings stay in memory
    // Again on what the save made: a file reached through a link to nothing, or one that
    // replaced another owner's, which the first call could not restrict.
    RestrictToOwner(m_strPath);
  }
  return 1;
}

DWORD CProxyHelper::GetIEProxyEnable(BOOL* enable) {
  platform::RegKeyCloser key;
  if (LONG error = RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, key.Receive()))
    return static_cast<DWORD>(error);
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  const LONG error = RegQueryValueExW(key.Get(), L"ProxyEnable", nullptr, &type,
                                     reinterpret_cast<BYTE*>(&value), &size);
  // A string is never a DWORD, also when (with 4-byte characters) it does not fit the buffer.
  if ((error == ERROR_SUCCESS || error == static_cast<LONG>(ERROR_MORE_DATA)) && type != REG_DWORD)
    return ERROR_INVALID_DATA;
  if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  if (enable != nullptr) *enable = value != 0 ? TRUE : FALSE;
  return 0;
}

DWORD CProxyHelper::GetIEProxyServer(std::wstring* server) {
  platform::RegKeyCloser key;
  if (LONG error = RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, key.Receive()))
    return static_cast<DWORD>(error);
  std::vector<wchar_t> text(kProxyServerRoom, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (LONG error = RegQueryValueExW(key.Get(), L"ProxyServer", nullptr, &type,
                                    reinterpret_cast<BYTE*>(text.data()), &size))
    return static_cast<DWORD>(error);
  const std::size_t count = size / sizeof(wchar_t);
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0 || count == 0 ||
      text[count - 1] != L'\0')
    return ERROR_INVALID_DATA;
  if (server != nullptr) server->assign(text.data());
  return 0;
}

DWORD CProxyHelper::ParseIEProxyServer(std::wstring* host, int* port) {
  std::wstring text;
  if (DWORD error = GetIEProxyServer(&text)) return error;

  std::wstring name;
  std::wstring portText;
  SplitHostAndPort(text, name, portText);

  const CINetEx& inet = CINetEx::GetInstance();
  if (!inet.IsIPv4Literal(name) && !inet.IsIPv6Literal(name)) {
    std::vector<std::wstring> addresses;
    if (inet.ResolveHost(name, addresses) == 0 && !addresses.empty()) name = addresses.front();
  }
  if (host != nullptr) *host = name;
  if (port != nullptr) *port = WideToInt(portText);
  return 0;
}
