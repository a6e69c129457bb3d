// The platform pieces the program closes with and keeps its downloads private with: transfers
// cancelled from another thread, termination signals turned into a call, and temporary folders
// made for the owner only.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "platform/error/last_error.h"
#include "platform/net/cancel.h"
#include "platform/net/net.h"
#include "platform/temp/temp.h"
#include "platform/termination/termination.h"
#include "platform/text/text.h"
#include "tests/support/http/http_server.h"
#include "tests/support/scratch/scratch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::net::ScopedTransferCancellation;
using platform::net::TransferCancellation;

struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle != nullptr) InternetCloseHandle(handle);
  }
};

// One GET through the request handles, on the calling thread: the error the send or the read
// ended with (0 when the whole body arrived).
DWORD Get(const testhttp::HttpServer& server, const char* path) {
  InternetHandle session{InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)};
  InternetHandle connection{InternetConnectW(session.handle, L"127.0.0.1", server.port(), nullptr,
                                             nullptr, INTERNET_SERVICE_HTTP, 0, 0)};
  InternetHandle request{HttpOpenRequestW(connection.handle, L"GET",
                                          platform::FromUtf8(path).c_str(), nullptr, nullptr,
                                          nullptr, INTERNET_FLAG_RELOAD, 0)};
  if (!HttpSendRequestW(request.handle, nullptr, 0, nullptr, 0)) return GetLastError();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request.handle, buffer, sizeof buffer, &got)) return GetLastError();
    if (got == 0) return 0;
  }
}

class Cancellation : public testing::Test {
 protected:
  Cancellation() {
    testhttp::Response stalled = testhttp::Response::Text(200, std::string(100000, 'x'));
    stalled.fault = testhttp::Fault::Stall;
    stalled.faultAfter = 1000;
    server_.Serve("/stalled", stalled);
    server_.Serve("/fine", testhttp::Response::Text(200, "fine"));
    testhttp::Response slow = testhttp::Response::Text(200, "late");
    slow.delay = std::chrono::seconds(20);
    server_.Serve("/silent", slow);
  }

  testing_support::ScopedRegistry registry_;
  testhttp::HttpServer server_;
  std::shared_ptr<TransferCancellation> cancellation_ = std::make_shared<TransferCancellation>();
};

TEST_F(Cancellation, EndsAReadThatWaitsForAStalledBody) {
  auto result = std::async(std::launch::async, [&] {
    ScopedTransferCancellation scope(cancellation_);
    return Get(server_, "/stalled");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  cancellation_->Cancel();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Cancellation, EndsASendThatWaitsForTheHeaders) {
  auto result = std::async(std::launch::async, [&] {
    ScopedTransferCancellation scope(cancellation_);
    return Get(server_, "/silent");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cancellation_->Cancel();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), ERROR_INTERNET_OPERATION_CANCELLED);
}

TEST_F(Cancellation, LaterTransfersOfTheThreadFailAtOnceAndOthersRunOn) {
  cancellation_->Cancel();
  std::thread([&] {
    ScopedTransferCancellation scope(cancellation_);
    EXPECT_TRUE(platform::net::TransfersCancelledOnThisThread());
    EXPECT_EQ(Get(server_, "/fine"), ERROR_INTERNET_OPERATION_CANCELLED);
    testing_support::ScratchFolder folder;
    EXPECT_EQ(URLDownloadToFileW(nullptr, platform::FromUtf8(server_.Url("/fine")).c_str(),
                                 folder.Wide("file").c_str(), 0, nullptr),
              E_ABORT);
    EXPECT_FALSE(fs::exists(folder / "file"));
  }).join();
  // Another thread, and this one once its guard is gone, are not affected.
  EXPECT_FALSE(platform::net::TransfersCancelledOnThisThread());
  EXPECT_EQ(Get(server_, "/fine"), 0u);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(Cancellation, GuardsNest) {
  auto other = std::make_shared<TransferCancellation>();
  {
    ScopedTransferCancellation outer(cancellation_);
    {
      ScopedTransferCancellation inner(other);
      EXPECT_EQ(platform::net::CurrentTransferCancellation(), other);
    }
    EXPECT_EQ(platform::net::CurrentTransferCancellation(), cancellation_);
  }
  EXPECT_EQ(platform::net::CurrentTransferCancellation(), nullptr);
}

// ---- Termination requests ---------------------------------------------------------------------

TEST(Termination, EachSignalBecomesOneCallAndTheOldHandlingComesBack) {
  std::atomic<int> calls{0};
  {
    platform::TerminationWatcher watcher([&] { ++calls; });
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      const int before = calls;
      ASSERT_EQ(kill(getpid(), signal), 0);
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (calls == before && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(calls, before + 1) << signal;
    }
  }
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// ---- Private temporary folders ------------------------------------------------------------------

TEST(TemporaryFolders, AreNewOwnerOnlyAndNamedLikeTemporaryFiles) {
  testing_support::ScratchFolder parent;
  std::set<std::wstring> names;
  for (int i = 0; i < 20; ++i) {
    std::wstring name;
    const UINT number = platform::CreateTempDirectory(parent.Wide(), L"pemo", name);
    ASSERT_NE(number, 0u);
    EXPECT_TRUE(names.insert(name).second);
    EXPECT_EQ(fs::path(name).parent_path(), parent.Path());
    EXPECT_EQ(fs::path(name).filename().string().rfind("pem", 0), 0u);
    EXPECT_EQ(fs::path(name).extension(), ".tmp");
    struct stat st {};
    ASSERT_EQ(lstat(fs::path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(TemporaryFolders, AMissingParentIsAnError) {
  std::wstring name = L"unchanged";
  EXPECT_EQ(platform::CreateTempDirectory(L"/no/such/folder", L"pemo", name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(name, L"unchanged");
}

}  // namespace
