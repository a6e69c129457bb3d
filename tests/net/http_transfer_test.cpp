// One HTTP GET into a file: results, status, progress reports and the file, against the loopback
// test server and a real squid.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "downloader/HttpTransfer.h"
#include "tests/net/test_support.h"
#include "tests/support/http/http_server.h"
#include "tests/support/http/squid_proxy.h"
#include "tests/support/http/tls_server.h"
#include "tests/support/http/trusted_ca.h"
#include "tests/support/scratch/file_size_limit.h"

namespace {

using namespace std::chrono_literals;
using nettest::PatternBody;
using nettest::RecordingCallback;
using nettest::ScopedEnvironment;
using nettest::ScopedTimeouts;
using nettest::Wide;
using testhttp::Fault;
using testhttp::HttpServer;
using testhttp::Response;
using testing_support::ReadFile;
using testing_support::ScratchFolder;

// A value no HTTP reply can carry as its status, so a status_ still holding it after a call shows
// that HttpGetFile never wrote one.
constexpr int kUntouched = 1627;

// Each test gets a fresh fixture: proxy variables cleared over an empty registry of its own,
// shortened time-outs, a loopback server, a scratch folder and a status preset to kUntouched.
// Members are built in declaration order, so dir_ exists before target_ is derived from it.
class HttpGet : public testing::Test {
 protected:
  // HttpGetFile takes the target before the URL, and the status by pointer so that tests read
  // status_ afterwards. The tests show it returning 1 for a completed file and 0 otherwise; it
  // leaves status_ alone when no reply arrived.
  int Get(const std::wstring& url, const std::filesystem::path& target, DWORD expectedSize,
          RecordingCallback* callback, DWORD accessType = INTERNET_OPEN_TYPE_DIRECT,
          const std::wstring& proxy = L"", const std::wstring& user = L"",
          const std::wstring& password = L"") {
    return HttpGetFile(target.wstring(), url, accessType, proxy, user, password, &status_,
                       callback, expectedSize);
  }
  // Shortcut for the common case: a path on the loopback server, written to target_ with a direct
  // connection.
  int Get(const std::string& path, DWORD expectedSize, RecordingCallback* callback) {
    return Get(Wide(server_.Url(path)), target_, expectedSize, callback);
  }

  ScopedEnvironment environment_;
  // The 2-second receive time-out is what lets StalledBodyEndsWithinTheReceiveTimeOut finish well
  // inside its 5-second bound.
  ScopedTimeouts timeouts_{5'000, 2'000};
  HttpServer server_;
  ScratchFolder dir_;
  std::filesystem::path target_ = dir_ / "pkg.bin";
  RecordingCallback callback_;
  int status_ = kUntouched;
};

TEST_F(HttpGet, ReportsBeginOnlyFarFromTheEndAndEndAfterAPause) {
  const std::string body = PatternBody(1500);
  server_.Serve("/pkg.bin", Response::Text(200, body));
  // The expected size matches the body, so the middle reports carry 1500 as their maximum.
  ASSERT_EQ(Get("/pkg.bin", 1500, &callback_), 1);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(ReadFile(target_), body);

  const auto& reports = callback_.reports;
  // At least the begin report, one downloading report and the end report.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front().status, BINDSTATUS_BEGINDOWNLOADDATA);
  EXPECT_EQ(reports.front().progress, 0u);
  EXPECT_EQ(reports.front().progressMax, 1500u);
  // Only reads that leave more than 1000 bytes report: the first (255 bytes at most) does.
  EXPECT_EQ(reports[1].status, BINDSTATUS_DOWNLOADINGDATA);
  EXPECT_LE(reports[1].progress, 255u);
  // The middle reports run from index 1 up to, but not including, the last one.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].status, BINDSTATUS_DOWNLOADINGDATA);
    // Far from the end means more than 1000 bytes still to come. With 1500 in all, each middle
    // report's progress must stay below 500.
    EXPECT_LT(reports[i].progress + 1000, 1500u);
    EXPECT_EQ(reports[i].progressMax, 1500u);
  }
  EXPECT_EQ(reports.back().status, BINDSTATUS_ENDDOWNLOADDATA);
  EXPECT_EQ(reports.back().progress, 1500u);
  EXPECT_EQ(reports.back().progressMax, 1500u);
  // The end report comes at least 500 ms after the report before it, which shows the pause that
  // precedes it.
  EXPECT_GE(reports.back().when - reports[reports.size() - 2].when, 500ms);
  // The report text is the target's file name alone, not its full path.
  for (const auto& report : reports) EXPECT_EQ(report.text, L"pkg.bin");
}

TEST_F(HttpGet, ReadsAreAtMost255BytesAndEveryOneFarFromTheEndReports) {
  const std::string body = PatternBody(1'000'000);
  server_.Serve("/pkg.bin", Response::Text(200, body));
  ASSERT_EQ(Get("/pkg.bin", 1'000'000, &callback_), 1);
  EXPECT_EQ(ReadFile(target_), body);
  const auto& reports = callback_.reports;
  // Every read of at most 255 bytes reports until fewer than 1000 bytes remain. That is over
  // (1,000,000 − 1000) / 255 = 3917 middle reports, plus the begin and end reports.
  ASSERT_GT(reports.size(), (1'000'000 - 1000) / 255);
  ULONG previous = 0;
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    // Progress only grows, so this unsigned difference never wraps; each step is one read's size.
    EXPECT_LE(reports[i].progress - previous, 255u);
    previous = reports[i].progress;
  }
  // The last middle report must lie below 999,000, but no lower than 998,745, since one more read
  // of at most 255 bytes would still have been far from the end.
  EXPECT_LT(previous + 1000, 1'000'000u);
  EXPECT_GE(previous + 1000 + 255, 1'000'000u);  // the last read far from the end did report
}

TEST_F(HttpGet, NoExpectedSizeReportsOnlyBeginAndEnd) {
  server_.Serve("/pkg.bin", Response::Text(200, PatternBody(5000)));
  // An expected size of 0 turns off the middle reports.
  ASSERT_EQ(Get("/pkg.bin", 0, &callback_), 1);
  // 4 and 6 are BINDSTATUS_BEGINDOWNLOADDATA and BINDSTATUS_ENDDOWNLOADDATA, with no
  // BINDSTATUS_DOWNLOADINGDATA (5) between them.
  ASSERT_EQ(callback_.Statuses(), (std::vector<ULONG>{4, 6}));
  // The begin report passes on the expected size of 0, while the end report gives the bytes
  // actually received as both progress and maximum.
  EXPECT_EQ(callback_.reports[0].progressMax, 0u);
  EXPECT_EQ(callback_.reports[1].progress, 5000u);
  EXPECT_EQ(callback_.reports[1].progressMax, 5000u);
}

TEST_F(HttpGet, EmptyBodyMakesAnEmptyFile) {
  server_.Serve("/pkg.bin", Response::Text(200, ""));
  // Stale content first, so the check shows the file is truncated rather than left as it was.
  testing_support::WriteFile(target_, "stale");
  ASSERT_EQ(Get("/pkg.bin", 1500, &callback_), 1);
  EXPECT_TRUE(std::filesystem::exists(target_));
  EXPECT_EQ(std::filesystem::file_size(target_), 0u);
  ASSERT_EQ(callback_.Statuses(), (std::vector<ULONG>{4, 6}));
  EXPECT_EQ(callback_.reports[1].progress, 0u);
  EXPECT_EQ(callback_.reports[1].progressMax, 0u);
  // The pause before the end report happens even when there was nothing to read.
  EXPECT_GE(callback_.reports[1].when - callback_.reports[0].when, 500ms);
}

TEST_F(HttpGet, WithoutCallbackThereIsNoPause) {
  server_.Serve("/pkg.bin", Response::Text(200, "abc"));
  // The pause would hold every attempt for 500 ms; a busy machine may slow one attempt, hardly
  // all of them, so the quickest one counts.
  auto quickest = std::chrono::steady_clock::duration::max();
  // The loop stops at the first attempt under 400 ms, so at most five transfers run.
  for (int attempt = 0; attempt < 5 && quickest >= 400ms; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Get("/pkg.bin", 3, nullptr), 1);
    quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(ReadFile(target_), "abc");
  }
  EXPECT_LT(quickest, 400ms);
}

TEST_F(HttpGet, StatusPointerIsOptional) {
  server_.Serve("/pkg.bin", Response::Text(200, "abc"));
  // The literal 1 is INTERNET_OPEN_TYPE_DIRECT. Both the status pointer and the callback are null,
  // and the expected size is 0.
  EXPECT_EQ(HttpGetFile(target_.wstring(), Wide(server_.Url("/pkg.bin")), 1, L"", L"", L"", nullptr,
                        nullptr, 0),
            1);
  EXPECT_EQ(ReadFile(target_), "abc");
}

// One refused reply: a case name for the test suffix, the reply served, and the status HttpGetFile
// must report.
struct RefusalCase {
  const char* name;
  Response response;
  int status;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class HttpGetRefused : public HttpGet, public testing::WithParamInterface<RefusalCase> {};

// Part of a file, as a server answers a range request that nobody made.
Response PartialContent() {
  Response response = Response::Text(206, "part");
  // The range claims 4 of 100 bytes.
  response.headers.emplace_back("Content-Range", "bytes 0-3/100");
  return response;
}

TEST_P(HttpGetRefused, ReportsTheStatusAndCreatesNoFile) {
  server_.Serve("/pkg.bin", GetParam().response);
  // A refused reply must not create the file or send even the begin report, so the status check
  // comes before the file is opened and before any callback.
  EXPECT_EQ(Get("/pkg.bin", 100, &callback_), 0);
  EXPECT_EQ(status_, GetParam().status);
  EXPECT_FALSE(std::filesystem::exists(target_));
  EXPECT_TRUE(callback_.reports.empty());
}

// The generator turns each case's name into the instantiated test's name suffix.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpGetRefused,
    testing::Values(RefusalCase{"ProxyAuth", Response::ProxyAuthRequired(), 407},
                    // Only 200 is a downloaded file, not every success.
                    RefusalCase{"NoContent", Response::Text(204, ""), 204},
                    RefusalCase{"PartialContent", PartialContent(), 206},
                    RefusalCase{"NotFound", Response::Text(404, "no"), 404},
                    RefusalCase{"ServerError", Response::Text(503, "busy"), 503},
                    RefusalCase{"RedirectLoop", Response::Redirect(302, "/pkg.bin"), 302}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST_F(HttpGet, UnparsableUrlLeavesTheStatus) {
  // A URL that cannot be parsed fails before any connection, so the server counts no request and
  // the status keeps its sentinel.
  EXPECT_EQ(Get(L"not a url", target_, 0, &callback_), 0);
  EXPECT_EQ(status_, kUntouched);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpGet, NoConnectionLeavesTheStatus) {
  // A port with nothing accepting on it, so the connection is refused and no status exists to
  // report.
  const testhttp::RefusingPort closed;
  const std::wstring url = Wide(closed.Url("/x"));
  EXPECT_EQ(Get(url, target_, 0, &callback_), 0);
  EXPECT_EQ(status_, kUntouched);
  EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(HttpGet, BrokenBodyFailsAndKeepsWhatArrived) {
  Response response = Response::Text(200, PatternBody(10'000));
  // The server closes the connection after 4000 body bytes. The call fails, but the bytes written
  // so far stay in the file and no end report is sent.
  response.fault = Fault::CutShort;
  response.faultAfter = 4000;
  server_.Serve("/pkg.bin", response);
  EXPECT_EQ(Get("/pkg.bin", 10'000, &callback_), 0);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(ReadFile(target_), PatternBody(10'000).substr(0, 4000));
  EXPECT_NE(callback_.Statuses().back(), BINDSTATUS_ENDDOWNLOADDATA);
}

TEST_F(HttpGet, StalledBodyEndsWithinTheReceiveTimeOut) {
  Response response = Response::Text(200, PatternBody(10'000));
  // The server stops sending after 4000 bytes without closing, so only the receive time-out ends
  // the read.
  response.fault = Fault::Stall;
  response.faultAfter = 4000;
  server_.Serve("/pkg.bin", response);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get("/pkg.bin", 10'000, &callback_), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(status_, 200);
}

TEST_F(HttpGet, FileThatCannotBeCreatedFails) {
  server_.Serve("/pkg.bin", Response::Text(200, "abc"));
  // The parent folder does not exist. The status is recorded before creation fails, and no report
  // is sent, so the file is opened before the begin report.
  EXPECT_EQ(Get(Wide(server_.Url("/pkg.bin")), dir_ / "missing" / "pkg.bin", 0, &callback_), 0);
  EXPECT_EQ(status_, 200);
  EXPECT_TRUE(callback_.reports.empty());
}

using testing_support::ScopedFileSizeLimit;

TEST_F(HttpGet, WriteFailureFailsTheTransfer) {
  server_.Serve("/pkg.bin", Response::Text(200, PatternBody(2'000'000)));
  // Writes past 100,000 bytes fail, partway into a 2,000,000-byte body, after progress reports
  // have already begun.
  ScopedFileSizeLimit limit(100'000);
  EXPECT_EQ(Get("/pkg.bin", 2'000'000, &callback_), 0);
  EXPECT_EQ(status_, 200);
  ASSERT_FALSE(callback_.reports.empty());
  EXPECT_NE(callback_.Statuses().back(), BINDSTATUS_ENDDOWNLOADDATA);
}

// A request is secure when the service is https on any port, or http on port 443. The secure rows
// expect one constant and the plain rows another.
TEST(HttpRequestFlags, SecureForHttpsAndForPort443) {
  struct FlagCase {
    DWORD service;
    INTERNET_PORT port;
    DWORD flags;
  };
  for (const FlagCase& c : {FlagCase{AFX_INET_SERVICE_HTTP, 443, 0x84800100u},
                            FlagCase{AFX_INET_SERVICE_HTTP, 80, 0x84000100u},
                            FlagCase{AFX_INET_SERVICE_HTTP, 8443, 0x84000100u},
                            FlagCase{AFX_INET_SERVICE_HTTPS, 443, 0x84800100u},
                            FlagCase{AFX_INET_SERVICE_HTTPS, 8443, 0x84800100u},
                            FlagCase{AFX_INET_SERVICE_HTTPS, 80, 0x84800100u}})
    EXPECT_EQ(HttpRequestFlags(c.service, c.port), c.flags) << c.service << " " << c.port;
}

// An https URL aimed at the plain loopback server. The client opens with TLS, the server parses no
// request from it, and no plain request goes out.
TEST_F(HttpGet, HttpsOnAnotherPortIsNeverSentInClearText) {
  server_.Serve("/pkg.bin", Response::Text(200, "plain"));
  const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(server_.port()) + L"/pkg.bin";
  EXPECT_EQ(Get(url, target_, 0, nullptr), 0);
  EXPECT_EQ(status_, kUntouched);  // no response at all
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(target_));
}

// The TLS server's certificate is trusted by nobody: the client begins the handshake and refuses
// the certificate, and the transfer fails as it does for any certificate error.
TEST_F(HttpGet, HttpsOnAnotherPortGoesOverTlsAndChecksTheCertificate) {
  testhttp::TlsServer tls;
  // The certificate check fails before any reply, so there is no status, no file and no report.
  EXPECT_EQ(Get(Wide(tls.Url("/pkg.bin")), target_, 0, &callback_), 0);
  EXPECT_EQ(status_, kUntouched);
  EXPECT_FALSE(std::filesystem::exists(target_));
  EXPECT_TRUE(callback_.reports.empty());
  // No plain HTTP bytes reached the TLS server, and the one handshake ended with the server seeing
  // the client's unknown-CA alert.
  EXPECT_EQ(tls.ClearText(), std::vector<std::string>{});
  EXPECT_EQ(tls.Handshakes(), std::vector<std::string>{"tlsv1 alert unknown ca"});
}

// A server whose certificate comes from a CA that the system trusts, added to the system's bundle
// for the test the way a user adds one.
class HttpsGet : public HttpGet {
 protected:
  // Skips, with the reason ca_.Why() gives, when the CA could not be added to the system's trust.
  void SetUp() override {
    if (!ca_.InPlace()) GTEST_SKIP() << ca_.Why();
  }
  // tls_ fronts server_, so routes served on server_ answer over TLS. ca_ comes after tls_ because
  // it needs tls_'s CA certificate.
  testhttp::TlsServer tls_{server_};
  testhttp::TrustedCa ca_{tls_.CaPem()};
};

TEST_F(HttpsGet, FetchesOverTlsFromATrustedServer) {
  const std::string body = PatternBody(100'000);
  server_.Serve("/pkg.bin", Response::Text(200, body));
  ASSERT_EQ(Get(Wide(tls_.Url("/pkg.bin")), target_, 100'000, &callback_), 1);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(ReadFile(target_), body);
  EXPECT_EQ(callback_.reports.back().progress, 100'000u);
  // One handshake that completed, and no plain HTTP bytes on the TLS port.
  EXPECT_EQ(tls_.Handshakes(), std::vector<std::string>{"completed"});
  EXPECT_EQ(tls_.ClearText(), std::vector<std::string>{});
}

// A secure request is never carried on over plain http, whatever the case of its scheme.
TEST_F(HttpsGet, ARedirectToPlainHttpIsNotFollowedWhateverTheCaseOfTheScheme) {
  HttpServer plain;
  plain.Serve("/pkg.bin", Response::Text(200, "in clear text"));
  // The TLS-fronted server redirects to a plain-HTTP server, which must never be contacted.
  server_.Serve("/pkg.bin", Response::Redirect(302, plain.Url("/pkg.bin")));
  // The scheme is spelled in three cases, so a case-sensitive check on the scheme would let one of
  // them through.
  for (const std::string scheme : {"https", "HTTPS", "Https"}) {
    EXPECT_NE(Get(Wide(tls_.Url("/pkg.bin", scheme)), target_, 0, nullptr), 1) << scheme;
    EXPECT_FALSE(std::filesystem::exists(target_)) << scheme;
  }
  EXPECT_EQ(server_.RequestCount(), 3u);  // every attempt reached the server over TLS
  EXPECT_EQ(plain.RequestCount(), 0u);
}

// What HttpGetFile really sends, as squid logs it: an https address and port 443 go through a
// tunnel (the secure flag); plain http on any other port as a plain GET.
TEST_F(HttpGet, HttpsAndPort443AreSentSecure) {
  // A proxy that demands credentials. None are given here, so each request ends at the proxy with
  // 407 and its access log records how it was sent.
  testhttp::SquidProxy squid("alice", "pa ss");
  const std::wstring proxy = Wide(squid.HostPort());
  const std::string other = "127.0.0.1:" + std::to_string(server_.port());
  for (const std::wstring& url :
       {std::wstring(L"http://127.0.0.1:443/pkg.bin"), L"https://" + Wide(other) + L"/pkg.bin",
        L"http://" + Wide(other) + L"/pkg.bin"}) {
    // The proxy is named as host:port with INTERNET_OPEN_TYPE_PROXY.
    EXPECT_EQ(Get(url, target_, 0, nullptr, INTERNET_OPEN_TYPE_PROXY, proxy), 0);
    EXPECT_EQ(status_, 407);  // no credentials yet: refused before it goes anywhere
  }
  // Port 443 and an https address on another port must go as CONNECT tunnels. Plain http on
  // another port must go as a GET with the full URL.
  const std::vector<std::string> wanted = {"CONNECT 127.0.0.1:443 ", "CONNECT " + other + " ",
                                           "GET http://" + other + "/pkg.bin "};
  // The predicate holds only once the log text contains all three wanted entries.
  const std::string log = squid.AccessLogWhen([&](const std::string& text) {
    for (const std::string& line : wanted)
      if (text.find(line) == std::string::npos) return false;
    return true;
  });
  for (const std::string& line : wanted) EXPECT_NE(log.find(line), std::string::npos) << log;
  // An https address must never be sent to the proxy as a plain GET.
  EXPECT_EQ(log.find("GET https://"), std::string::npos) << log;
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(HttpGet, PreconfiguredUsesTheSystemProxy) {
  HttpServer proxy;
  proxy.SetHandler([](const testhttp::Request&) { return Response::ProxyAuthRequired(); });
  // INTERNET_OPEN_TYPE_PRECONFIG must take its proxy from http_proxy, since the fixture's registry
  // is empty.
  environment_.Set("http_proxy", proxy.Url(""));
  server_.Serve("/pkg.bin", Response::Text(200, "direct"));
  EXPECT_EQ(Get(Wide(server_.Url("/pkg.bin")), target_, 0, nullptr, INTERNET_OPEN_TYPE_PRECONFIG), 0);
  EXPECT_EQ(status_, 407);
  // The same URL fetched directly bypasses the proxy and succeeds.
  EXPECT_EQ(Get(Wide(server_.Url("/pkg.bin")), target_, 0, nullptr, INTERNET_OPEN_TYPE_DIRECT), 1);
}

TEST_F(HttpGet, NamedProxyWithCredentials) {
  testhttp::SquidProxy squid("alice", "pa ss");
  server_.Serve("/pkg.bin", Response::Text(200, "via squid"));
  const std::wstring url = Wide(server_.Url("/pkg.bin"));
  const std::wstring proxy = Wide(squid.HostPort());
  // The wrong password is refused at the proxy, and the right one then fetches through it.
  EXPECT_EQ(Get(url, target_, 0, nullptr, INTERNET_OPEN_TYPE_PROXY, proxy, L"alice", L"wrong"), 0);
  EXPECT_EQ(status_, 407);
  EXPECT_EQ(Get(url, target_, 0, nullptr, INTERNET_OPEN_TYPE_PROXY, proxy, L"alice", L"pa ss"), 1);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(ReadFile(target_), "via squid");
}

}  // namespace
