#include "downloader/INetEx.h"

#include <string_view>

#include "platform/winsock/winsock.h"

namespace {

using platform::winsock::AddressFamily;

// The host as the sockets library has always read it: a C string, up to its first zero character.
std::wstring_view AsCString(const std::wstring& host) { return host.c_str(); }

}  // namespace

CINetEx& CINetEx::GetInstance() {
  static CINetEx instance;
  return instance;
}

CINetEx::CINetEx() : m_bStarted(TRUE) {}

CINetEx::~CINetEx() { m_bStarted = FALSE; }

bool CINetEx::IsIPv4Literal(const std::wstring& host) const {
  return platform::winsock::IsAddressLiteral(AddressFamily::kIPv4, AsCString(host));
}

bool CINetEx::IsIPv6Literal(const std::wstring& host) const {
  return platform::winsock::IsAddressLiteral(AddressFamily::kIPv6, AsCString(host));
}

DWORD CINetEx::ResolveHost(const std::wstring& host, std::vector<std::wstring>& addresses) const {
  return platform::winsock::ResolveIPv4(AsCString(host), addresses);
}
