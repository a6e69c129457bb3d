// No download brings more than its file may hold: the limits themselves, and both download paths
// (the program's own transfer and the URL download) against loopback servers that announce too
// much, send without end, or send more than they announce.
#include <gtest/gtest.h>

#include <optional>

#include "downloader/DownloadDrivers.h"
#include "downloader/DownloadLimit.h"
#include "downloader/HttpTransfer.h"
#include "maker/D4ODEZ/update_info.h"
#include "tests/net/test_support.h"
#include "tests/support/http/http_server.h"
#include "tests/support/scratch/file_mode.h"
#include "tests/support/scratch/file_size_limit.h"

namespace {

using nettest::PatternBody;
using nettest::RecordingCallback;
using nettest::ScopedEnvironment;
using nettest::ScopedTimeouts;
using nettest::Wide;
using testhttp::Fault;
using testhttp::Framing;
using testhttp::HttpServer;
using testhttp::Response;
using testing_support::ReadFile;
using testing_support::ScratchFolder;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr long long kTenGiB = 10LL << 30;

// ---- The limits --------------------------------------------------------------------------------

struct LimitCase {
  const wchar_t* file;
  DWORD expectedSize;
  std::uint64_t limit;
};

TEST(DownloadSizeLimit, TheRecordSizeWhereThereIsOneElseWhatTheReadersAccept) {
  for (const LimitCase& c : {
           LimitCase{L"tvk.ui", 0, 8 * kMiB},
           LimitCase{L"pemo.qzc", 0, kMiB},
           LimitCase{L"pemo.qzc", 2000, 2000},
           LimitCase{L"pemo.qzc", 5 * kMiB, kMiB},  // a record cannot widen a reader's limit
           LimitCase{L"pemo_setup.exe", 0, 0xFFFFFFFF},
           LimitCase{L"pemo_setup.exe", 123456, 123456},
       })
    EXPECT_EQ(DownloadSizeLimit(c.file, c.expectedSize), c.limit)
        << testing::PrintToString(std::wstring(c.file)) << " " << c.expectedSize;
}

TEST(DownloadSizeLimit, UpdateInformationIsCutWhereTheEngineStopsReading) {
  EXPECT_EQ(kMaxUpdateInfoBytes, tvkui::kMaxFileBytes);
}

// ---- Both download paths -----------------------------------------------------------------------

// `size` bytes of the pattern that a repeated body of the test server sends over and over.
const std::string& Pattern() {
  static const std::string pattern = PatternBody(64 * 1024);
  return pattern;
}
std::string Repeated(std::size_t size) {
  std::string body;
  while (body.size() < size) body += Pattern();
  body.resize(size);
  return body;
}

Response RepeatedBody(std::uint64_t size, Framing framing) {
  Response response = Response::Text(200, Pattern());
  response.repeatedSize = size;
  response.framing = framing;
  return response;
}

Response Announcing(long long length, Response response) {
  response.contentLength = length;
  return response;
}

Response CutShortAfter(std::size_t bytes, Response response) {
  response.fault = Fault::CutShort;
  response.faultAfter = bytes;
  return response;
}

Response WithHeader(const char* name, const char* value, Response response) {
  response.headers.emplace_back(name, value);
  return response;
}

struct CapCase {
  const char* name;
  const wchar_t* file;
  DWORD expectedSize;
  Response response;
  std::optional<std::size_t> arrives;  // the size of the file that arrives; none: it fails
};
void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

enum class Path { Transfer, UrlDownload };

class DownloadCap : public testing::TestWithParam<std::tuple<CapCase, Path>> {
 protected:
  const CapCase& Case() const { return std::get<0>(GetParam()); }
  std::filesystem::path Target() const { return dir_.Path() / Case().file; }

  // 1 when the file arrived; result_ holds the status or the HRESULT.
  int Download() {
    // Without the limits a body without end would fill the disk; here its writes fail long before.
    testing_support::ScopedFileSizeLimit guard(64 * kMiB);
    server_.Serve("/file", Case().response);
    const std::wstring url = Wide(server_.Url("/file"));
    if (std::get<1>(GetParam()) == Path::Transfer)
      return HttpGetFile(Target().wstring(), url, INTERNET_OPEN_TYPE_DIRECT, L"", L"", L"",
                         &result_, &callback_, Case().expectedSize);
    return DownloadByUrlMoniker(Target().wstring(), url, &callback_, Case().expectedSize, &result_);
  }
  std::size_t FilesInFolder() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      ++count;
    return count;
  }

  ScopedEnvironment environment_;
  ScopedTimeouts timeouts_{5'000, 5'000};
  HttpServer server_;
  ScratchFolder dir_;
  RecordingCallback callback_;
  int result_ = 1627;
};

TEST_P(DownloadCap, NeverBringsMoreThanTheFileMayHold) {
  const int arrived = Download();
  const std::uint64_t limit = DownloadSizeLimit(Case().file, Case().expectedSize);
  // Nothing beyond the limit is even reported.
  for (const auto& report : callback_.reports) {
    EXPECT_LE(report.progress, limit);
    EXPECT_LE(report.progressMax, limit);
  }
  if (Case().arrives) {
    ASSERT_EQ(arrived, 1);
    EXPECT_EQ(ReadFile(Target()), Repeated(*Case().arrives));
    EXPECT_EQ(FilesInFolder(), 1u);
    return;
  }
  EXPECT_EQ(arrived, 0);
  // A failed transfer like any other: the status was received; the URL download was stopped.
  EXPECT_EQ(result_, std::get<1>(GetParam()) == Path::Transfer ? 200 : E_ABORT);
  // Nothing is left behind, neither the file nor a part of it.
  EXPECT_EQ(FilesInFolder(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadCap,
    testing::Combine(
        testing::Values(
            // The update information: the engine's limit.
            CapCase{"update_info_without_end", L"tvk.ui", 0,
                    RepeatedBody(testhttp::kEndless, Framing::CloseDelimited), std::nullopt},
            CapCase{"update_info_without_end_chunked", L"tvk.ui", 0,
                    RepeatedBody(testhttp::kEndless, Framing::Chunked), std::nullopt},
            CapCase{"update_info_one_byte_too_long", L"tvk.ui", 0,
                    RepeatedBody(8 * kMiB + 1, Framing::CloseDelimited), std::nullopt},
            CapCase{"update_info_at_the_limit", L"tvk.ui", 0,
                    RepeatedBody(8 * kMiB, Framing::CloseDelimited), 8 * kMiB},
            // An announced length too large fails at once: what follows is never read.
            CapCase{"update_info_announced_too_long", L"tvk.ui", 0,
                    CutShortAfter(1000, RepeatedBody(8 * kMiB + 1, Framing::ContentLength)),
                    std::nullopt},
            // The digest file: what its readers accept.
            CapCase{"digest_file_announced_too_long", L"pemo.qzc", 0,
                    RepeatedBody(kMiB + 1, Framing::ContentLength), std::nullopt},
            CapCase{"digest_file_at_the_limit", L"pemo.qzc", 0,
                    RepeatedBody(kMiB, Framing::Chunked), kMiB},
            // The package: its update record's size.
            CapCase{"package_announced_beyond_32_bits", L"pemo_setup.exe", 5000,
                    CutShortAfter(1000, Announcing(kTenGiB,
                                                   RepeatedBody(5000, Framing::ContentLength))),
                    std::nullopt},
            CapCase{"package_announced_4_GiB_and_a_little", L"pemo_setup.exe", 5000,
                    CutShortAfter(1000, Announcing((4LL << 30) + 100,
                                                   RepeatedBody(5000, Framing::ContentLength))),
                    std::nullopt},
            CapCase{"package_one_byte_longer_than_its_record", L"pemo_setup.exe", 5000,
                    RepeatedBody(5001, Framing::CloseDelimited), std::nullopt},
            CapCase{"package_without_end", L"pemo_setup.exe", 5000,
                    RepeatedBody(testhttp::kEndless, Framing::Chunked), std::nullopt},
            // A length announced beside a chunked body does not count; the bytes do.
            CapCase{"package_announcing_little_sending_more", L"pemo_setup.exe", 5000,
                    WithHeader("Content-Length", "100",
                               RepeatedBody(testhttp::kEndless, Framing::Chunked)),
                    std::nullopt},
            // What comes after an announced length is never read.
            CapCase{"package_sending_more_than_it_announced", L"pemo_setup.exe", 5000,
                    Announcing(100, RepeatedBody(10 * kMiB, Framing::ContentLength)), 100},
            CapCase{"package_of_its_record_size", L"pemo_setup.exe", 5000,
                    RepeatedBody(5000, Framing::ContentLength), 5000},
            CapCase{"package_without_record", L"pemo_setup.exe", 0,
                    RepeatedBody(3 * kMiB, Framing::CloseDelimited), 3 * kMiB}),
        testing::Values(Path::Transfer, Path::UrlDownload)),
    [](const testing::TestParamInfo<std::tuple<CapCase, Path>>& param) {
      return std::string(std::get<0>(param.param).name) +
             (std::get<1>(param.param) == Path::Transfer ? "_transfer" : "_url_download");
    });

// A umask that leaves new files read-only does not keep a cut-off file on disk.
TEST(DownloadCapUnderUmask, ACutOffFileGoesAlsoWhenNewFilesAreReadOnly) {
  ScopedEnvironment environment;
  ScopedTimeouts timeouts{5'000, 5'000};
  HttpServer server;
  ScratchFolder dir;
  RecordingCallback callback;
  server.Serve("/file", RepeatedBody(2 * kMiB, Framing::CloseDelimited));
  const testing_support::ScopedUmask readOnly(0277);
  int status = 0;
  EXPECT_EQ(HttpGetFile((dir.Path() / "pemo.qzc").wstring(), Wide(server.Url("/file")),
                        INTERNET_OPEN_TYPE_DIRECT, L"", L"", L"", &status, &callback, 0),
            0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
