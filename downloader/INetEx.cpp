#include "downloader/INetEx.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace {

DWORD ResolverError(int error) {
  switch (error) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return WSANO_DATA;
    default:
      return WSANO_RECOVERY;
  }
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

CINetEx& CINetEx::GetInstance() {
  static CINetEx instance;
  return instance;
}

CINetEx::CINetEx() : m_bStarted(TRUE) {}

CINetEx::~CINetEx() { m_bStarted = FALSE; }

bool CINetEx::IsIPv4Literal(const std::wstring& host) const {
  in_addr scratch{};
  return inet_pton(AF_INET, platform::ToUtf8(host).c_str(), &scratch) != 0;
}

bool CINetEx::IsIPv6Literal(const std::wstring& host) const {
  in6_addr scratch{};
  return inet_pton(AF_INET6, platform::ToUtf8(host).c_str(), &scratch) != 0;
}

DWORD CINetEx::ResolveHost(const std::wstring& host, std::vector<std::wstring>& addresses) const {
  addresses.clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  addrinfo* found = nullptr;
  const std::string name = platform::ToUtf8(host);
  if (name.empty()) {
    SetLastError(WSAHOST_NOT_FOUND);
    return WSAHOST_NOT_FOUND;
  }
  if (const int error = getaddrinfo(name.c_str(), nullptr, &hints, &found); error != 0) {
    SetLastError(ResolverError(error));
    return ResolverError(error);
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr || text[0] == '\0')
      break;
    addresses.push_back(platform::FromUtf8(text));
  }
  return 0;
}
