#include "platform/winsock/winsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace platform::winsock {
namespace {

DWORD ErrorFromResolver(int error) {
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

DWORD Fail(DWORD error) {
  SetLastError(error);
  return error;
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

// The text as the C calls take it; false when a C string cannot hold it (a zero character).
bool ToCString(std::wstring_view text, std::string& out) {
  if (text.find(L'\0') != std::wstring_view::npos) return false;
  out = ToUtf8(text);
  return true;
}

}  // namespace

bool IsAddressLiteral(AddressFamily family, std::wstring_view text) {
  std::string name;
  if (!ToCString(text, name)) return false;
  in6_addr scratch{};  // room for either family's address
  return inet_pton(family == AddressFamily::kIPv4 ? AF_INET : AF_INET6, name.c_str(), &scratch) == 1;
}

DWORD ResolveIPv4(std::wstring_view host, std::vector<std::wstring>& addresses) {
  addresses.clear();
  std::string name;
  if (!ToCString(host, name) || name.empty()) return Fail(WSAHOST_NOT_FOUND);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(name.c_str(), nullptr, &hints, &found); error != 0)
    return Fail(ErrorFromResolver(error));
  const AddrInfoList list(found);
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) break;
    addresses.push_back(FromUtf8(text));
  }
  return 0;
}

}  // namespace platform::winsock
