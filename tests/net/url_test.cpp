// The URL parser and the URL texts built for requests and proxies.
#include <gtest/gtest.h>

#include <cwchar>
#include <ostream>

#include "platform/net/net.h"
#include "platform/net/url.h"

namespace {

struct ParseCase {
  const wchar_t* url;
  bool accepted;
  DWORD service;
  const wchar_t* server;
  const wchar_t* object;
  INTERNET_PORT port;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << '"' << std::string(c.url, c.url + std::wcslen(c.url)) << '"';
}

class ParseUrl : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrl, SplitsOrRejects) {
  const ParseCase& c = GetParam();
  DWORD service = 77;
  std::wstring server = L"untouched";
  std::wstring object = L"untouched";
  INTERNET_PORT port = 7;
  ASSERT_EQ(AfxParseURL(c.url, service, server, object, port), c.accepted ? TRUE : FALSE);
  if (c.accepted) {
    EXPECT_EQ(service, c.service);
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(object, c.object);
    EXPECT_EQ(port, c.port);
  } else {
    EXPECT_EQ(service, 77u);
    EXPECT_EQ(server, L"untouched");
    EXPECT_EQ(object, L"untouched");
    EXPECT_EQ(port, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseUrl,
    testing::Values(
        ParseCase{L"http://example.test/a/b.bin", true, AFX_INET_SERVICE_HTTP, L"example.test",
                  L"/a/b.bin", 80},
        ParseCase{L"https://example.test/pkg.exe", true, AFX_INET_SERVICE_HTTPS, L"example.test",
                  L"/pkg.exe", 443},
        ParseCase{L"https://example.test:8443/x", true, AFX_INET_SERVICE_HTTPS, L"example.test",
                  L"/x", 8443},
        ParseCase{L"HTTP://Example.Test:8080", true, AFX_INET_SERVICE_HTTP, L"Example.Test", L"/",
                  8080},
        ParseCase{L"HTTPS://example.test:8443/x", true, AFX_INET_SERVICE_HTTPS, L"example.test",
                  L"/x", 8443},
        ParseCase{L"Https://example.test/x", true, AFX_INET_SERVICE_HTTPS, L"example.test", L"/x",
                  443},
        ParseCase{L"http://host/dl?file=a.bin&v=2#frag", true, AFX_INET_SERVICE_HTTP, L"host",
                  L"/dl?file=a.bin&v=2", 80},
        ParseCase{L"http://host?q=1", true, AFX_INET_SERVICE_HTTP, L"host", L"/?q=1", 80},
        ParseCase{L"http://user:pw@host:81/p", true, AFX_INET_SERVICE_HTTP, L"host", L"/p", 81},
        ParseCase{L"http://[::1]:8080/v6", true, AFX_INET_SERVICE_HTTP, L"::1", L"/v6", 8080},
        ParseCase{L"ftp://files.test/f", true, AFX_INET_SERVICE_FTP, L"files.test", L"/f", 21},
        ParseCase{L"  http://padded.test/x  ", true, AFX_INET_SERVICE_HTTP, L"padded.test", L"/x",
                  80},
        ParseCase{L"example.test/no-scheme", false, 0, nullptr, nullptr, 0},
        ParseCase{L"http:/one-slash", false, 0, nullptr, nullptr, 0},
        ParseCase{L"http:///no-host", false, 0, nullptr, nullptr, 0},
        ParseCase{L"http://host:port/x", false, 0, nullptr, nullptr, 0},
        ParseCase{L"http://host:65536/x", false, 0, nullptr, nullptr, 0},
        ParseCase{L"http://host:0/x", false, 0, nullptr, nullptr, 0},
        ParseCase{L"http://[::1/x", false, 0, nullptr, nullptr, 0},
        ParseCase{L"javascript://host/x", false, 0, nullptr, nullptr, 0},
        ParseCase{L"", false, 0, nullptr, nullptr, 0}));

TEST(ParseUrlNull, RejectsNull) {
  DWORD service = 0;
  std::wstring server, object;
  INTERNET_PORT port = 0;
  EXPECT_EQ(AfxParseURL(nullptr, service, server, object, port), FALSE);
}

TEST(RequestUrl, EscapesWhatAUrlCannotCarry) {
  using platform::net::BuildRequestUrl;
  EXPECT_EQ(BuildRequestUrl(false, "host", 80, "/a b/\xE3\x81\x82.bin?x=1"),
            "http://host:80/a%20b/%E3%81%82.bin?x=1");
  EXPECT_EQ(BuildRequestUrl(true, "host", 8443, "x"), "https://host:8443/x");
  EXPECT_EQ(BuildRequestUrl(false, "::1", 81, "/"), "http://[::1]:81/");
}

TEST(ProxyList, PicksTheEntryForTheScheme) {
  using platform::net::ProxyUrlFromList;
  EXPECT_EQ(ProxyUrlFromList("proxy.test:3128", false), "http://proxy.test:3128");
  EXPECT_EQ(ProxyUrlFromList("proxy.test", true), "http://proxy.test:80");
  EXPECT_EQ(ProxyUrlFromList("http=a:1 https=b:2", false), "http://a:1");
  EXPECT_EQ(ProxyUrlFromList("http=a:1;https=b:2", true), "http://b:2");
  // Scheme names are matched in any case.
  EXPECT_EQ(ProxyUrlFromList("HTTP=a:1;HTTPS=b:2", true), "http://b:2");
  EXPECT_EQ(ProxyUrlFromList("Https=b:2 Http=a:1", false), "http://a:1");
  EXPECT_EQ(ProxyUrlFromList("ftp=a:1", false), "");
  EXPECT_EQ(ProxyUrlFromList("", false), "");
  // An IPv6 literal keeps its brackets.
  EXPECT_EQ(ProxyUrlFromList("[::1]:3128", false), "http://[::1]:3128");
  EXPECT_EQ(ProxyUrlFromList("http=[::1]:3128", false), "http://[::1]:3128");
  EXPECT_EQ(ProxyUrlFromList("[::1]", true), "http://[::1]:80");
}

// What decides on TLS, on where a redirect may go and on the proxy: the scheme, in any case.
TEST(SecureUrl, IsTheHttpsSchemeInAnyCase) {
  using platform::net::IsSecureUrl;
  for (const char* url : {"https://host/x", "HTTPS://host/x", "Https://host:8443/x", "hTtPs://h"})
    EXPECT_TRUE(IsSecureUrl(url)) << url;
  for (const char* url : {"http://host/x", "HTTP://host/x", "httpsx://host/x", "xhttps://host",
                          "https", "", "//host/https:/x"})
    EXPECT_FALSE(IsSecureUrl(url)) << url;
}

TEST(ProxyList, BypassListBecomesHostNames) {
  EXPECT_EQ(platform::net::NoProxyFromBypassList("a.test;b.test <local>"), "a.test,b.test");
  EXPECT_EQ(platform::net::NoProxyFromBypassList(""), "");
  EXPECT_EQ(platform::net::NoProxyFromBypassList("*.corp;intra.test;*"), ".corp,intra.test,*");
}

}  // namespace
