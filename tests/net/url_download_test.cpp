// The URL download: results, progress reports, and what becomes of the target file.
#include <gtest/gtest.h>

#include "platform/error/last_error.h"
#include "platform/net/net.h"
#include "platform/text/text.h"
#include "tests/net/test_support.h"
#include "tests/net/trickling_server.h"
#include "tests/support/http/http_server.h"
#include "tests/support/http/tls_server.h"
#include "tests/support/http/trusted_ca.h"

namespace {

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

class UrlDownload : public testing::Test {
 protected:
  HRESULT Download(const std::string& path, const std::filesystem::path& target) {
    url_ = Wide(server_.Url(path));
    return URLDownloadToFileW(nullptr, url_.c_str(), target.wstring().c_str(), 0, &callback_);
  }
  // Nothing but the expected files is left in the folder (no part files).
  std::size_t FilesInFolder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path())) ++count;
    return count;
  }

  ScopedEnvironment environment_;
  ScopedTimeouts timeouts_{5'000, 1'000};
  HttpServer server_;
  ScratchFolder dir_;
  RecordingCallback callback_;
  std::wstring url_;
};

TEST_F(UrlDownload, ReportsTheBodyAsItArrives) {
  const std::string body = PatternBody(20'000);
  nettest::TricklingServer trickling(body, 1'000);
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(trickling.port()) + L"/pkg.bin";
  ASSERT_EQ(
      URLDownloadToFileW(nullptr, url.c_str(), (dir_ / "pkg.bin").wstring().c_str(), 0, &callback_),
      S_OK);
  EXPECT_EQ(ReadFile(dir_ / "pkg.bin"), body);
  // The body came in 20 pieces; a download that waited for whole blocks would report it once.
  std::size_t downloading = 0;
  for (ULONG status : callback_.Statuses()) downloading += status == BINDSTATUS_DOWNLOADINGDATA;
  EXPECT_GE(downloading, 5u);
}

TEST_F(UrlDownload, WritesTheFileAndReportsWithTheUrl) {
  const std::string body = PatternBody(1'000'000);
  server_.Serve("/pkg/tvk.ui", Response::Text(200, body));
  ASSERT_EQ(Download("/pkg/tvk.ui", dir_ / "tvk.ui"), S_OK);
  EXPECT_EQ(ReadFile(dir_ / "tvk.ui"), body);
  EXPECT_EQ(FilesInFolder(), 1u);

  EXPECT_EQ(callback_.starts, 1);
  EXPECT_EQ(callback_.stops, std::vector<HRESULT>{S_OK});
  const auto& reports = callback_.reports;
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front().status, BINDSTATUS_BEGINDOWNLOADDATA);
  EXPECT_EQ(reports.front().progress, 0u);
  EXPECT_EQ(reports.front().progressMax, body.size());
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].status, BINDSTATUS_DOWNLOADINGDATA);
    EXPECT_GT(reports[i].progress, reports[i - 1].progress);
    EXPECT_EQ(reports[i].progressMax, body.size());
  }
  EXPECT_EQ(reports.back().status, BINDSTATUS_ENDDOWNLOADDATA);
  EXPECT_EQ(reports.back().progress, body.size());
  EXPECT_EQ(reports.back().progressMax, body.size());
  for (const auto& report : reports) EXPECT_EQ(report.text, url_);

  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Pragma"), "no-cache");
}

TEST_F(UrlDownload, ReplacesAnExistingFile) {
  testing_support::WriteFile(dir_ / "a.bin", "old content that is longer");
  server_.Serve("/a.bin", Response::Text(200, "new"));
  ASSERT_EQ(Download("/a.bin", dir_ / "a.bin"), S_OK);
  EXPECT_EQ(ReadFile(dir_ / "a.bin"), "new");
}

struct FailureCase {
  const char* name;
  Response response;
  HRESULT expected;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class UrlDownloadFailures : public UrlDownload, public testing::WithParamInterface<FailureCase> {};

TEST_P(UrlDownloadFailures, LeaveTheTargetAsItWas) {
  testing_support::WriteFile(dir_ / "keep.bin", "previous");
  server_.Serve("/f", GetParam().response);
  EXPECT_EQ(Download("/f", dir_ / "keep.bin"), GetParam().expected);
  EXPECT_EQ(ReadFile(dir_ / "keep.bin"), "previous");
  EXPECT_EQ(FilesInFolder(), 1u);
  EXPECT_EQ(callback_.stops, std::vector<HRESULT>{GetParam().expected});
}

Response Faulty(Fault fault) {
  Response response = Response::Text(200, PatternBody(50'000));
  response.fault = fault;
  response.faultAfter = 20'000;
  return response;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlDownloadFailures,
    testing::Values(FailureCase{"NotFound", Response::Text(404, "no"), INET_E_RESOURCE_NOT_FOUND},
                    FailureCase{"ServerError", Response::Text(500, "no"), INET_E_DOWNLOAD_FAILURE},
                    FailureCase{"ProxyAuth", Response::ProxyAuthRequired(),
                                INET_E_AUTHENTICATION_REQUIRED},
                    FailureCase{"CutShort", Faulty(Fault::CutShort), INET_E_DOWNLOAD_FAILURE},
                    FailureCase{"Reset", Faulty(Fault::Reset), INET_E_DOWNLOAD_FAILURE},
                    FailureCase{"Stall", Faulty(Fault::Stall), INET_E_CONNECTION_TIMEOUT}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(UrlDownload, RefusedConnection) {
  const testhttp::RefusingPort closed;
  const std::wstring url = Wide(closed.Url("/x"));
  EXPECT_EQ(URLDownloadToFileW(nullptr, url.c_str(), (dir_ / "x").wstring().c_str(), 0, nullptr),
            INET_E_CANNOT_CONNECT);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(UrlDownload, AnUntrustedCertificateFailsBeforeAnyRequest) {
  testhttp::TlsServer tls;
  const std::wstring url = Wide(tls.Url("/x"));
  EXPECT_EQ(URLDownloadToFileW(nullptr, url.c_str(), (dir_ / "x").wstring().c_str(), 0, nullptr),
            INET_E_INVALID_CERTIFICATE);
  EXPECT_EQ(FilesInFolder(), 0u);
  EXPECT_EQ(tls.Handshakes(), std::vector<std::string>{"tlsv1 alert unknown ca"});
  EXPECT_EQ(tls.ClearText(), std::vector<std::string>{});
}

// A server whose certificate comes from a CA that the system trusts, added to the system's bundle
// for the test the way a user adds one.
class UrlDownloadOverTls : public UrlDownload {
 protected:
  void SetUp() override {
    if (!ca_.InPlace()) GTEST_SKIP() << ca_.Why();
  }
  HRESULT DownloadFrom(const std::string& url, const std::filesystem::path& target) {
    url_ = Wide(url);
    return URLDownloadToFileW(nullptr, url_.c_str(), target.wstring().c_str(), 0, &callback_);
  }
  testhttp::TlsServer tls_{server_};
  testhttp::TrustedCa ca_{tls_.CaPem()};
};

TEST_F(UrlDownloadOverTls, FetchesFromATrustedServer) {
  const std::string body = PatternBody(100'000);
  server_.Serve("/pkg.bin", Response::Text(200, body));
  ASSERT_EQ(DownloadFrom(tls_.Url("/pkg.bin"), dir_ / "pkg.bin"), S_OK);
  EXPECT_EQ(ReadFile(dir_ / "pkg.bin"), body);
  EXPECT_EQ(callback_.reports.back().progress, 100'000u);
  EXPECT_EQ(tls_.Handshakes(), std::vector<std::string>{"completed"});
  EXPECT_EQ(tls_.ClearText(), std::vector<std::string>{});
}

// A secure download is never carried on over plain http, whatever the case of its scheme; a
// redirect that stays on https is followed.
TEST_F(UrlDownloadOverTls, ARedirectToPlainHttpIsNotFollowedWhateverTheCaseOfTheScheme) {
  HttpServer plain;
  plain.Serve("/pkg.bin", Response::Text(200, "in clear text"));
  server_.Serve("/pkg.bin", Response::Redirect(302, plain.Url("/pkg.bin")));
  server_.Serve("/moved.bin", Response::Redirect(302, tls_.Url("/secure.bin")));
  server_.Serve("/secure.bin", Response::Text(200, "over tls"));
  for (const std::string scheme : {"https", "HTTPS", "Https"}) {
    EXPECT_TRUE(FAILED(DownloadFrom(tls_.Url("/pkg.bin", scheme), dir_ / "pkg.bin"))) << scheme;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pkg.bin")) << scheme;
    EXPECT_EQ(DownloadFrom(tls_.Url("/moved.bin", scheme), dir_ / "moved.bin"), S_OK) << scheme;
    EXPECT_EQ(ReadFile(dir_ / "moved.bin"), "over tls") << scheme;
  }
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(FilesInFolder(), 1u);
}

// The system's proxy for https (https_proxy) carries an https address whatever the case of its
// scheme; plain http goes to the http one.
struct ProxyByScheme {
  const char* scheme;
  bool secure;
};
void PrintTo(const ProxyByScheme& c, std::ostream* os) { *os << c.scheme; }

class UrlDownloadProxy : public UrlDownload, public testing::WithParamInterface<ProxyByScheme> {};

TEST_P(UrlDownloadProxy, TheSchemeInAnyCaseChoosesTheSystemProxy) {
  HttpServer plain;
  HttpServer secure;
  for (HttpServer* proxy : {&plain, &secure})
    proxy->SetHandler([](const testhttp::Request&) { return Response::Text(200, "from proxy"); });
  environment_.Set("http_proxy", plain.Url(""));
  environment_.Set("https_proxy", secure.Url(""));
  const std::string url = std::string(GetParam().scheme) + "://" + server_.HostPort() + "/x";
  url_ = Wide(url);
  URLDownloadToFileW(nullptr, url_.c_str(), (dir_ / "x").wstring().c_str(), 0, nullptr);
  const std::vector<testhttp::Request> requests =
      GetParam().secure ? secure.Requests() : plain.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, GetParam().secure ? "CONNECT" : "GET");
  EXPECT_EQ((GetParam().secure ? plain : secure).RequestCount(), 0u);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlDownloadProxy,
                         testing::Values(ProxyByScheme{"https", true}, ProxyByScheme{"HTTPS", true},
                                         ProxyByScheme{"Https", true}, ProxyByScheme{"http", false},
                                         ProxyByScheme{"HTTP", false}),
                         [](const auto& p) { return std::string(p.param.scheme); });

// A length beyond what a report carries is reported as the largest one, not as its low bits.
TEST_F(UrlDownload, ALengthBeyond32BitsIsReportedAsTheLargest) {
  Response response = Response::Text(200, "0123456789");
  response.contentLength = (4LL << 30) + 10;
  response.fault = Fault::CutShort;
  response.faultAfter = 10;
  server_.Serve("/huge", response);
  EXPECT_EQ(Download("/huge", dir_ / "huge"), INET_E_DOWNLOAD_FAILURE);
  ASSERT_FALSE(callback_.reports.empty());
  EXPECT_EQ(callback_.reports.front().status, BINDSTATUS_BEGINDOWNLOADDATA);
  EXPECT_EQ(callback_.reports.front().progressMax, 0xFFFFFFFFu);
}

TEST_F(UrlDownload, CallbackCanAbort) {
  server_.Serve("/big", Response::Text(200, PatternBody(2'000'000)));
  callback_.abortAt = 2;
  EXPECT_EQ(Download("/big", dir_ / "big"), E_ABORT);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "big"));
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(UrlDownload, MissingFolderIsPathNotFound) {
  server_.Serve("/x", Response::Text(200, "x"));
  EXPECT_EQ(Download("/x", dir_ / "no" / "such" / "x"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

// The target is written byte for byte; a name that no file can hold is refused, never written as
// another name.
TEST_F(UrlDownload, TheTargetNameIsTakenByteForByte) {
  server_.Serve("/x", Response::Text(200, "x"));
  const std::filesystem::path folder = dir_ / "d\xff";
  std::filesystem::create_directory(folder);
  url_ = Wide(server_.Url("/x"));
  const std::wstring target = platform::FromNativePath((folder / "x").string());
  EXPECT_EQ(URLDownloadToFileW(nullptr, url_.c_str(), target.c_str(), 0, &callback_), S_OK);
  EXPECT_EQ(ReadFile(folder / "x"), "x");

  const std::wstring unholdable = dir_.Wide() + L"/x\xD800";
  EXPECT_EQ(URLDownloadToFileW(nullptr, url_.c_str(), unholdable.c_str(), 0, &callback_),
            HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_EQ(FilesInFolder(), 1u);  // the folder made above, nothing else
}

TEST_F(UrlDownload, OnlyWebUrls) {
  const std::wstring target = (dir_ / "x").wstring();
  EXPECT_EQ(URLDownloadToFileW(nullptr, L"file:///etc/passwd", target.c_str(), 0, nullptr),
            INET_E_UNKNOWN_PROTOCOL);
  EXPECT_EQ(URLDownloadToFileW(nullptr, L"no url", target.c_str(), 0, nullptr), INET_E_INVALID_URL);
  EXPECT_EQ(URLDownloadToFileW(nullptr, nullptr, target.c_str(), 0, nullptr), E_INVALIDARG);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(UrlDownload, UsesThePreconfiguredProxy) {
  HttpServer proxy;
  proxy.SetHandler([](const testhttp::Request&) { return Response::Text(200, "via proxy"); });
  environment_.Set("http_proxy", proxy.Url(""));
  server_.Serve("/x", Response::Text(200, "direct"));
  ASSERT_EQ(Download("/x", dir_ / "x"), S_OK);
  EXPECT_EQ(ReadFile(dir_ / "x"), "via proxy");
}

TEST(UrlCache, DeletionIsANoOp) {
  EXPECT_FALSE(DeleteUrlCacheEntryW(L"http://127.0.0.1/x"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
