// The Internet / connection / request handles against loopback peers: the test server with its
// faults, the test server standing in for a proxy, and a real squid.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/error/last_error.h"
#include "platform/net/net.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/net/test_support.h"
#include "tests/net/trickling_server.h"
#include "tests/support/http/http_server.h"
#include "tests/support/http/squid_proxy.h"

namespace {

using nettest::PatternBody;
using nettest::ScopedEnvironment;
using nettest::ScopedTimeouts;
using nettest::Wide;
using testhttp::Fault;
using testhttp::Framing;
using testhttp::HttpServer;
using testhttp::Response;

struct Closer {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, Closer>;

struct Options {
  DWORD accessType = INTERNET_OPEN_TYPE_DIRECT;
  std::wstring proxy;
  std::wstring user;
  std::wstring password;
  DWORD flags = INTERNET_FLAG_RELOAD;
};

struct Outcome {
  bool sent = false;
  DWORD sendError = 0;
  DWORD status = 0;  // 0: the status query failed
  DWORD queryError = 0;
  bool readOk = false;
  DWORD readError = 0;
  std::string body;
  std::vector<DWORD> slices;  // the size of every read that returned bytes
};

Outcome Fetch(std::uint16_t port, const std::wstring& object, const Options& options = {}) {
  Outcome outcome;
  Handle internet(InternetOpenW(L"HttpApp/1.0", options.accessType, options.proxy.c_str(), nullptr, 0));
  EXPECT_TRUE(internet);
  Handle connection(InternetConnectW(internet.get(), L"127.0.0.1", port, options.user.c_str(),
                                     options.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
  EXPECT_TRUE(connection);
  Handle request(HttpOpenRequestW(connection.get(), L"GET", object.c_str(), nullptr, nullptr,
                                  nullptr, options.flags, 0));
  EXPECT_TRUE(request);
  if (!request) return outcome;
  outcome.sent = HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0) == TRUE;
  if (!outcome.sent) outcome.sendError = GetLastError();
  DWORD code = 0;
  DWORD size = sizeof code;
  if (HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size,
                     nullptr)) {
    outcome.status = code;
  } else {
    outcome.queryError = GetLastError();
    return outcome;
  }
  char buffer[255];
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request.get(), buffer, sizeof buffer, &got)) {
      outcome.readError = GetLastError();
      return outcome;
    }
    if (got == 0) break;
    EXPECT_LE(got, sizeof buffer);
    outcome.slices.push_back(got);
    outcome.body.append(buffer, got);
  }
  outcome.readOk = true;
  return outcome;
}

// Every read but the last returns the full 255 bytes asked for.
void ExpectFullSlices(const Outcome& outcome, std::size_t bodySize) {
  ASSERT_EQ(outcome.slices.size(), (bodySize + 254) / 255);
  for (std::size_t i = 0; i + 1 < outcome.slices.size(); ++i)
    ASSERT_EQ(outcome.slices[i], 255u) << "read " << i;
  EXPECT_EQ(outcome.slices.back(), bodySize % 255 == 0 ? 255u : bodySize % 255);
}

class Handles : public testing::Test {
 protected:
  ScopedEnvironment environment_;
  HttpServer server_;
};

TEST_F(Handles, ReadsTheBodyInRequestedSlices) {
  const std::string body = PatternBody(100'000);
  server_.Serve("/file.bin", Response::Text(200, body));
  Outcome outcome = Fetch(server_.port(), L"/file.bin");
  EXPECT_TRUE(outcome.sent);
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_TRUE(outcome.readOk);
  EXPECT_EQ(outcome.body, body);
  ExpectFullSlices(outcome, body.size());
}

TEST_F(Handles, AReadWaitsForTheWholeSliceWhileTheBodyTrickles) {
  const std::string body = PatternBody(3'000);
  nettest::TricklingServer trickling(body, 97);
  Outcome outcome = Fetch(trickling.port(), L"/slow.bin");
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_TRUE(outcome.readOk);
  EXPECT_EQ(outcome.body, body);
  ExpectFullSlices(outcome, body.size());
}

TEST_F(Handles, ABodyCutShortGivesItsBytesInFullSlicesThenTheError) {
  Response response = Response::Text(200, PatternBody(5'000));
  response.fault = Fault::CutShort;
  response.faultAfter = 1'000;
  server_.Serve("/cut", response);
  Outcome outcome = Fetch(server_.port(), L"/cut");
  EXPECT_FALSE(outcome.readOk);
  EXPECT_NE(outcome.readError, 0u);
  EXPECT_EQ(outcome.body, PatternBody(1'000));
  ExpectFullSlices(outcome, 1'000);
}

TEST_F(Handles, SendsAgentAndNoCacheHeadersAndNoCredentialsToTheOrigin) {
  server_.Serve("/x", Response::Text(200, "x"));
  Options options;
  options.user = L"alice";
  options.password = L"secret";
  options.flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  ASSERT_TRUE(Fetch(server_.port(), L"/x", options).readOk);
  ASSERT_EQ(server_.RequestCount(), 1u);
  const testhttp::Request request = server_.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/x");
  EXPECT_EQ(request.Header("User-Agent"), "HttpApp/1.0");
  EXPECT_EQ(request.Header("Pragma"), "no-cache");
  EXPECT_EQ(request.Header("Authorization"), "");
  EXPECT_EQ(request.Header("Proxy-Authorization"), "");
}

struct FaultCase {
  const char* name;
  Response response;
  DWORD status;       // what the status query gives
  bool readOk;        // the body reads to its end without error
  std::size_t bodySize;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class Faults : public testing::TestWithParam<FaultCase> {
 protected:
  ScopedEnvironment environment_;
  ScopedTimeouts timeouts_{5'000, 1'000};
  HttpServer server_;
};

Response Faulty(Fault fault, std::size_t after, std::size_t size = 5000) {
  Response response = Response::Text(200, PatternBody(size));
  response.fault = fault;
  response.faultAfter = after;
  return response;
}

Response Framed(Framing framing, std::optional<long long> length = std::nullopt) {
  Response response = Response::Text(200, PatternBody(5000));
  response.framing = framing;
  response.contentLength = length;
  return response;
}

TEST_P(Faults, EndAsTheyShould) {
  const FaultCase& c = GetParam();
  server_.Serve("/f", c.response);
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = Fetch(server_.port(), L"/f");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.readOk, c.readOk) << "read error " << outcome.readError;
  if (c.readOk) {
    EXPECT_EQ(outcome.body.size(), c.bodySize);
  } else {
    EXPECT_NE(outcome.readError, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    testing::Values(
        FaultCase{"NotFound", Response::Text(404, "missing"), 404, true, 7},
        FaultCase{"EmptyBody", Response::Text(200, ""), 200, true, 0},
        FaultCase{"Chunked", Framed(Framing::Chunked), 200, true, 5000},
        FaultCase{"CloseDelimited", Framed(Framing::CloseDelimited), 200, true, 5000},
        FaultCase{"LengthShorterThanBody", Framed(Framing::ContentLength, 3000), 200, true, 3000},
        FaultCase{"LengthLongerThanBody", Framed(Framing::ContentLength, 9000), 200, false, 0},
        FaultCase{"CutShort", Faulty(Fault::CutShort, 2000), 200, false, 0},
        FaultCase{"CutShortChunked",
                  [] {
                    Response r = Faulty(Fault::CutShort, 2500);
                    r.framing = Framing::Chunked;
                    return r;
                  }(),
                  200, false, 0},
        FaultCase{"Reset", Faulty(Fault::Reset, 2000), 200, false, 0},
        FaultCase{"StalledBody", Faulty(Fault::Stall, 2000), 200, false, 0},
        FaultCase{"StalledBeforeBody", Faulty(Fault::Stall, 0), 200, false, 0}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST_F(Handles, StallReportsATimeOut) {
  ScopedTimeouts timeouts(5'000, 1'000);
  server_.Serve("/stall", Faulty(Fault::Stall, 100));
  Outcome outcome = Fetch(server_.port(), L"/stall");
  EXPECT_EQ(outcome.readError, ERROR_INTERNET_TIMEOUT);
}

TEST_F(Handles, SilentServerTimesOutWhileSending) {
  ScopedTimeouts timeouts(5'000, 1'000);
  Response silent = Response::Text(200, "late");
  silent.delay = std::chrono::seconds(30);
  server_.Serve("/silent", silent);
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = Fetch(server_.port(), L"/silent");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(outcome.sendError, ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(outcome.queryError, ERROR_HTTP_HEADER_NOT_FOUND);
}

TEST_F(Handles, FollowsRedirects) {
  server_.Serve("/old", Response::Redirect(302, "/new"));
  server_.Serve("/new", Response::Text(200, "moved here"));
  Outcome outcome = Fetch(server_.port(), L"/old");
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_EQ(outcome.body, "moved here");
}

TEST_F(Handles, RedirectLoopEndsWithTheRedirectStatus) {
  server_.Serve("/loop", Response::Redirect(302, "/loop"));
  Outcome outcome = Fetch(server_.port(), L"/loop");
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(outcome.sendError, ERROR_HTTP_REDIRECT_FAILED);
  EXPECT_EQ(outcome.status, 302u);
  EXPECT_LT(server_.RequestCount(), 20u);
}

TEST_F(Handles, RedirectNotFollowedWhenAsked) {
  server_.Serve("/old", Response::Redirect(301, "/new"));
  Options options;
  options.flags = INTERNET_FLAG_NO_AUTO_REDIRECT;
  EXPECT_EQ(Fetch(server_.port(), L"/old", options).status, 301u);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(Handles, RefusedConnection) {
  const testhttp::RefusingPort closed;
  Outcome outcome = Fetch(closed.port(), L"/");
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(outcome.sendError, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(outcome.status, 0u);
  EXPECT_EQ(outcome.queryError, ERROR_HTTP_HEADER_NOT_FOUND);
}

TEST_F(Handles, SecureFlagSpeaksTls) {
  ScopedTimeouts timeouts(5'000, 5'000);
  server_.Serve("/x", Response::Text(200, "x"));
  Options options;
  options.flags = INTERNET_FLAG_SECURE;
  Outcome outcome = Fetch(server_.port(), L"/x", options);
  EXPECT_FALSE(outcome.sent);  // a TLS hello is no HTTP request
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(Handles, ErrorFilterNeverAsksForAResend) {
  server_.Serve("/auth", Response::ProxyAuthRequired());
  Handle internet(InternetOpenW(L"a", INTERNET_OPEN_TYPE_DIRECT, L"", nullptr, 0));
  Handle connection(InternetConnectW(internet.get(), L"127.0.0.1", server_.port(), L"", L"",
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(HttpOpenRequestW(connection.get(), L"GET", L"/auth", nullptr, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(InternetErrorDlg(nullptr, request.get(), ERROR_SUCCESS, 7, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(InternetErrorDlg(nullptr, connection.get(), ERROR_SUCCESS, 7, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, StatusAndLengthQueries) {
  server_.Serve("/q", Response::Text(200, "12345"));
  Handle internet(InternetOpenW(L"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectW(internet.get(), L"127.0.0.1", server_.port(), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(HttpOpenRequestW(connection.get(), nullptr, L"/q", nullptr, nullptr, nullptr, 0, 0));

  DWORD number = 0;
  DWORD size = sizeof number;
  EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, &number, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

  ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
  size = 2;
  EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                              &number, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, sizeof(DWORD));

  size = sizeof number;
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                             &number, &size, nullptr));
  EXPECT_EQ(number, 5u);

  wchar_t text[8] = {};
  size = sizeof text;
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
  EXPECT_EQ(std::wstring(text), L"200");
  EXPECT_EQ(size, 3 * sizeof(wchar_t));
}

TEST_F(Handles, ALengthBeyond32BitsIsQueriedWholeAs64BitNumber) {
  constexpr long long kLength = 10LL << 30;
  Response response = Response::Text(200, "0123456789");
  response.contentLength = kLength;
  response.fault = Fault::CutShort;
  response.faultAfter = 10;
  server_.Serve("/huge", response);
  Handle internet(InternetOpenW(L"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectW(internet.get(), L"127.0.0.1", server_.port(), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(
      HttpOpenRequestW(connection.get(), nullptr, L"/huge", nullptr, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));

  std::uint64_t length = 0;
  DWORD size = 4;
  EXPECT_FALSE(HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64,
                              &length, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, sizeof length);
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER64,
                             &length, &size, nullptr));
  EXPECT_EQ(length, static_cast<std::uint64_t>(kLength));
  EXPECT_EQ(size, sizeof length);

  DWORD low = 0;
  size = sizeof low;
  ASSERT_TRUE(HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                             &low, &size, nullptr));
  EXPECT_EQ(low, static_cast<DWORD>(kLength));
}

TEST_F(Handles, WrongHandlesAreRefused) {
  Handle internet(InternetOpenW(L"a", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  DWORD got = 0;
  char buffer[4];
  EXPECT_FALSE(InternetReadFile(internet.get(), buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(InternetReadFile(nullptr, buffer, sizeof buffer, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HttpOpenRequestW(internet.get(), L"GET", L"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  EXPECT_EQ(InternetOpenW(L"a", 2, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(InternetOpenW(L"a", INTERNET_OPEN_TYPE_PROXY, L"", nullptr, 0), nullptr);
}

TEST_F(Handles, TimeoutOptionsRefuseWaitingForever) {
  DWORD zero = 0;
  EXPECT_FALSE(InternetSetOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &zero, sizeof zero));
  DWORD value = 0;
  DWORD size = sizeof value;
  ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &size));
  EXPECT_EQ(value, 30'000u);
  ASSERT_TRUE(InternetQueryOptionW(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &value, &size));
  EXPECT_EQ(value, 60'000u);
}

// ---- Proxies -----------------------------------------------------------------------------------

class Proxies : public testing::Test {
 protected:
  Proxies() {
    origin_.Serve("/file", Response::Text(200, "from origin"));
    proxy_.SetHandler([](const testhttp::Request&) { return Response::Text(200, "from proxy"); });
  }
  ScopedEnvironment environment_;
  HttpServer origin_;
  HttpServer proxy_;
};

TEST_F(Proxies, NamedProxyGetsTheRequestAndTheCredentialsOnly) {
  int challenged = 0;
  proxy_.SetHandler([&challenged](const testhttp::Request& request) {
    if (request.Header("Proxy-Authorization").empty()) {
      ++challenged;
      return Response::ProxyAuthRequired();
    }
    return Response::Text(200, "from proxy");
  });
  // The environment's bypass list does not apply to a named proxy.
  environment_.Set("no_proxy", "127.0.0.1,localhost");
  Options options;
  options.accessType = INTERNET_OPEN_TYPE_PROXY;
  options.proxy = Wide(proxy_.HostPort());
  options.user = L"alice";
  options.password = L"s3cr=t:;";
  Outcome outcome = Fetch(origin_.port(), L"/file", options);
  EXPECT_EQ(outcome.body, "from proxy");
  EXPECT_EQ(origin_.RequestCount(), 0u);
  const auto requests = proxy_.Requests();
  ASSERT_FALSE(requests.empty());
  const testhttp::Request& last = requests.back();
  EXPECT_EQ(last.target, "http://127.0.0.1:" + std::to_string(origin_.port()) + "/file");
  EXPECT_EQ(last.Header("Proxy-Authorization"), "Basic YWxpY2U6czNjcj10Ojs=");  // alice:s3cr=t:;
  EXPECT_EQ(last.Header("Authorization"), "");
}

TEST_F(Proxies, PreconfiguredFollowsTheEnvironment) {
  environment_.Set("http_proxy", proxy_.Url(""));
  Options options;
  options.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  EXPECT_EQ(Fetch(origin_.port(), L"/file", options).body, "from proxy");

  environment_.Set("no_proxy", "127.0.0.1");
  EXPECT_EQ(Fetch(origin_.port(), L"/file", options).body, "from origin");
}

// The system's settings are the registry's Internet Settings; values the hive sets win over the
// environment.
class SystemProxySettings : public Proxies {
 protected:
  void SetSettings(DWORD enable, const std::wstring& server, const std::wstring& bypass = L"") {
    ASSERT_EQ(nettest::SetInternetSetting(L"ProxyEnable", enable), 0);
    if (!server.empty()) {
      ASSERT_EQ(nettest::SetInternetSetting(L"ProxyServer", server), 0);
    }
    if (!bypass.empty()) {
      ASSERT_EQ(nettest::SetInternetSetting(L"ProxyOverride", bypass), 0);
    }
  }
  Options preconfig_{INTERNET_OPEN_TYPE_PRECONFIG, L"", L"", L"", INTERNET_FLAG_RELOAD};
};

TEST_F(SystemProxySettings, HiveValuesWinOverTheEnvironment) {
  environment_.Set("http_proxy", proxy_.Url(""));
  SetSettings(0, L"");
  EXPECT_EQ(Fetch(origin_.port(), L"/file", preconfig_).body, "from origin");

  HttpServer other;
  other.SetHandler([](const testhttp::Request&) { return Response::Text(200, "from other"); });
  SetSettings(1, Wide(other.HostPort()));
  EXPECT_EQ(Fetch(origin_.port(), L"/file", preconfig_).body, "from other");
}

TEST_F(SystemProxySettings, PerSchemeListAndOverride) {
  SetSettings(1, L"https=127.0.0.1:1;http=" + Wide(proxy_.HostPort()));
  EXPECT_EQ(Fetch(origin_.port(), L"/file", preconfig_).body, "from proxy");
  SetSettings(1, Wide(proxy_.HostPort()), L"localhost;127.0.0.1");
  EXPECT_EQ(Fetch(origin_.port(), L"/file", preconfig_).body, "from origin");
}

// Which proxy the environment gives https URLs: https_proxy (or HTTPS_PROXY) when it names one,
// else the http_proxy one; http URLs keep to http_proxy.
struct SchemeCase {
  const char* name;
  const char* httpVariable;   // names the plain proxy when set
  const char* httpsVariable;  // names the secure proxy when set
  bool secure;
  char via;  // 'P' the plain proxy, 'S' the secure proxy, '-' neither
};
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

class EnvironmentBySchemes : public testing::TestWithParam<SchemeCase> {
 protected:
  EnvironmentBySchemes() {
    origin_.Serve("/file", Response::Text(200, "from origin"));
    for (HttpServer* proxy : {&plain_, &secure_})
      proxy->SetHandler([](const testhttp::Request&) { return Response::Text(200, "from proxy"); });
  }
  // The proxy that got the request: 'P', 'S', or '-' for none.
  char Via(bool secure) {
    Options options;
    options.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    if (secure) options.flags |= INTERNET_FLAG_SECURE;
    Fetch(origin_.port(), L"/file", options);
    const std::string tunnel = "127.0.0.1:" + std::to_string(origin_.port());
    const std::string target = secure ? tunnel : "http://" + tunnel + "/file";
    for (auto [proxy, name] : {std::pair{&plain_, 'P'}, std::pair{&secure_, 'S'}}) {
      for (const testhttp::Request& request : proxy->Requests()) {
        EXPECT_EQ(request.method, secure ? "CONNECT" : "GET");
        EXPECT_EQ(request.target, target);
      }
      if (proxy->RequestCount() != 0) return name;
    }
    return '-';
  }
  ScopedEnvironment environment_;
  ScopedTimeouts timeouts_{5'000, 5'000};
  HttpServer origin_;
  HttpServer plain_;
  HttpServer secure_;
};

TEST_P(EnvironmentBySchemes, ChooseTheProxy) {
  const SchemeCase& c = GetParam();
  if (c.httpVariable) environment_.Set(c.httpVariable, plain_.Url(""));
  if (c.httpsVariable) environment_.Set(c.httpsVariable, secure_.Url(""));
  EXPECT_EQ(Via(c.secure), c.via);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentBySchemes,
    testing::Values(SchemeCase{"http_with_both", "http_proxy", "https_proxy", false, 'P'},
                    SchemeCase{"https_with_both", "http_proxy", "https_proxy", true, 'S'},
                    SchemeCase{"https_with_upper_case", "HTTP_PROXY", "HTTPS_PROXY", true, 'S'},
                    SchemeCase{"https_with_http_proxy_only", "http_proxy", nullptr, true, 'P'},
                    SchemeCase{"https_with_https_proxy_only", nullptr, "https_proxy", true, 'S'},
                    SchemeCase{"http_with_https_proxy_only", nullptr, "https_proxy", false, '-'}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(EnvironmentBySchemes, TheBypassListAppliesToTheSecureProxy) {
  environment_.Set("https_proxy", secure_.Url(""));
  environment_.Set("no_proxy", "127.0.0.1");
  EXPECT_EQ(Via(true), '-');
}

TEST_F(EnvironmentBySchemes, HiveSettingsLeaveTheSecureProxyOut) {
  environment_.Set("https_proxy", secure_.Url(""));
  ASSERT_EQ(nettest::SetInternetSetting(L"ProxyEnable", 1), 0);
  ASSERT_EQ(nettest::SetInternetSetting(L"ProxyServer", Wide(plain_.HostPort())), 0);
  EXPECT_EQ(Via(true), 'P');
}

TEST_F(Proxies, DirectIgnoresTheEnvironment) {
  environment_.Set("http_proxy", proxy_.Url(""));
  Options options;
  options.accessType = INTERNET_OPEN_TYPE_DIRECT;
  EXPECT_EQ(Fetch(origin_.port(), L"/file", options).body, "from origin");
  EXPECT_EQ(proxy_.RequestCount(), 0u);
}

TEST_F(Proxies, UnreachableNamedProxyCannotConnect) {
  Options options;
  options.accessType = INTERNET_OPEN_TYPE_PROXY;
  const testhttp::RefusingPort closed;
  options.proxy = Wide(closed.HostPort());
  Outcome outcome = Fetch(origin_.port(), L"/file", options);
  EXPECT_EQ(outcome.sendError, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(outcome.status, 0u);
}

class Squid : public testing::Test {
 protected:
  Squid() { origin_.Serve("/file", Response::Text(200, "through squid")); }
  Outcome Through(const std::wstring& user, const std::wstring& password, DWORD flags = 0) {
    Options options;
    options.accessType = INTERNET_OPEN_TYPE_PROXY;
    options.proxy = Wide(squid_.HostPort());
    options.user = user;
    options.password = password;
    options.flags |= flags;
    return Fetch(origin_.port(), L"/file", options);
  }
  ScopedEnvironment environment_;
  HttpServer origin_;
  testhttp::SquidProxy squid_{"alice", "s3cr=t:;"};
};

TEST_F(Squid, RightCredentialsPass) {
  Outcome outcome = Through(L"alice", L"s3cr=t:;");
  EXPECT_EQ(outcome.status, 200u);
  EXPECT_EQ(outcome.body, "through squid");
  ASSERT_EQ(origin_.RequestCount(), 1u);
  EXPECT_EQ(origin_.Requests()[0].Header("Authorization"), "");
}

TEST_F(Squid, MissingOrWrongCredentialsGet407) {
  EXPECT_EQ(Through(L"", L"").status, 407u);
  EXPECT_EQ(Through(L"alice", L"wrong").status, 407u);
  EXPECT_EQ(origin_.RequestCount(), 0u);
}

TEST_F(Squid, ASecureRequestsTunnelRefusedForMissingOrWrongCredentialsGives407) {
  ScopedTimeouts timeouts(5'000, 5'000);
  for (const auto& [user, password] : {std::pair{L"", L""}, std::pair{L"alice", L"wrong"}}) {
    const Outcome outcome = Through(user, password, INTERNET_FLAG_SECURE);
    EXPECT_EQ(outcome.status, 407u) << "user '" << platform::ToUtf8(user) << "'";
    EXPECT_FALSE(outcome.readOk);
  }
  EXPECT_EQ(origin_.RequestCount(), 0u);
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(origin_.port());
  const std::string log = squid_.AccessLogWhen(
      [&](const std::string& text) { return text.find(tunnel) != std::string::npos; });
  EXPECT_NE(log.find(tunnel), std::string::npos) << log;
}

}  // namespace
