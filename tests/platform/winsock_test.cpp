#include "platform/winsock/winsock.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/error/last_error.h"
#include "platform/text/text.h"

namespace {

using platform::winsock::AddressFamily;
using platform::winsock::IsAddressLiteral;
using platform::winsock::ResolveIPv4;
using namespace std::string_view_literals;

struct LiteralCase {
  std::wstring_view text;
  bool v4;
  bool v6;
};

TEST(Winsock, AddressLiterals) {
  const LiteralCase cases[] = {
      {L"127.0.0.1", true, false},
      {L"1.2.3", false, false},
      {L"256.1.1.1", false, false},
      {L"0x7f.0.0.1", false, false},
      {L" 1.2.3.4", false, false},
      {L"::1", false, true},
      {L"[::1]", false, false},
      {L"::ffff:1.2.3.4", false, true},
      {L"fe80::1%1", false, false},
      {L"localhost", false, false},
      {L"", false, false},
      {L"1.2.3.4\0.5"sv, false, false},
      {L"\uff11.2.3.4", false, false},
  };
  for (const LiteralCase& c : cases) {
    const std::string shown = platform::ToUtf8(c.text);
    EXPECT_EQ(IsAddressLiteral(AddressFamily::kIPv4, c.text), c.v4) << shown;
    EXPECT_EQ(IsAddressLiteral(AddressFamily::kIPv6, c.text), c.v6) << shown;
  }
}

TEST(Winsock, LocalhostGivesEachAddressOnce) {
  std::vector<std::wstring> addresses{L"stale"};
  SetLastError(ERROR_BUSY);
  ASSERT_EQ(ResolveIPv4(L"localhost", addresses), 0u);
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses.front(), L"127.0.0.1");
  EXPECT_EQ(std::set(addresses.begin(), addresses.end()).size(), addresses.size());
  EXPECT_EQ(GetLastError(), ERROR_BUSY) << "a lookup that succeeds leaves the last error alone";
}

struct LookupCase {
  std::wstring_view host;
  DWORD error;
};

// Failures that the local resolver decides alone, without asking a name server.
TEST(Winsock, LookupFailuresHaveWinsockNumbers) {
  const LookupCase cases[] = {
      {L"", WSAHOST_NOT_FOUND},
      {L"localhost\0.invalid"sv, WSAHOST_NOT_FOUND},
      {L"::1", WSANO_DATA},  // an IPv6 literal has no IPv4 address
  };
  for (const LookupCase& c : cases) {
    std::vector<std::wstring> addresses{L"stale"};
    EXPECT_EQ(ResolveIPv4(c.host, addresses), c.error) << platform::ToUtf8(c.host);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(addresses.empty());
  }
}

// The reserved top-level domain never resolves; a name server that says so gives "not found".
TEST(Winsock, ANameUnderInvalidIsNotFound) {
  std::vector<std::wstring> addresses;
  const DWORD error = ResolveIPv4(L"no-such-host.invalid", addresses);
  if (error == WSATRY_AGAIN) GTEST_SKIP() << "no name server answered";
  EXPECT_EQ(error, WSAHOST_NOT_FOUND);
  EXPECT_EQ(GetLastError(), WSAHOST_NOT_FOUND);
  EXPECT_TRUE(addresses.empty());
}

}  // namespace
