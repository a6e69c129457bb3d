// The sockets library's name services as the program uses them: whether a text is an IPv4 or
// IPv6 address literal, and the IPv4 addresses of a host name from the system's resolver. A
// failed lookup gives WinSock's error numbers (WSAHOST_NOT_FOUND ..., platform/types).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/types/win_types.h"

namespace platform::winsock {

enum class AddressFamily { kIPv4, kIPv6 };

// True when the whole text is one address of the family in the forms inet_pton takes: four
// dotted decimal parts for IPv4 (no shorter or hexadecimal forms), RFC 4291 text for IPv6 (no
// brackets, no zone). A text holding a zero character is no address.
bool IsAddressLiteral(AddressFamily family, std::wstring_view text);

// Empties addresses, then fills it with the host's IPv4 addresses as dotted text, one entry per
// address in the resolver's order. Returns 0, or the lookup's error, which also becomes the
// thread's last error: WSAHOST_NOT_FOUND for an unknown name (also "" and a name holding a zero
// character), WSATRY_AGAIN when no resolver answered, WSANO_DATA for a name without IPv4
// addresses, WSANO_RECOVERY for anything else.
DWORD ResolveIPv4(std::wstring_view host, std::vector<std::wstring>& addresses);

}  // namespace platform::winsock
