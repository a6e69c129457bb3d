// The download drivers: the sequence of attempts and proxy modes, the proxy dialog and its cancel
// memory, the stored settings, and the URL-download path, with the loopback test server as the
// origin and a real squid as the proxy that wants credentials.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

#include "Common/CryptoIniMgrSeed.h"
#include "downloader/DownloadDrivers.h"
#include "downloader/ProxyHelper.h"
#include "downloader/ProxyPrompt.h"
#include "tests/net/test_support.h"
#include "tests/support/http/http_server.h"
#include "tests/support/http/squid_proxy.h"

namespace {

using nettest::ScopedEnvironment;
using nettest::ScopedTimeouts;
using nettest::Wide;
using testhttp::HttpServer;
using testhttp::Response;
using testing_support::ReadFile;
using testing_support::ScratchFolder;

constexpr int kCancel = 7;  // the dialog's Cancel button, after its confirmation

// Plays the user: answers each dialog from a script, counts what was shown, and keeps a clock of
// its own. The cancel memory lives for the whole process, so every prompt's clock starts far
// beyond every earlier one.
class ScriptedPrompt : public ProxyPrompt {
 public:
  // The constructor takes the next clock epoch and registers this object as the process-wide
  // prompt, so the drivers' dialogs and clock reads come here; the destructor unregisters it, so
  // no later test reaches a destroyed prompt.
  ScriptedPrompt() : now_(NextEpoch()) { SetProxyPrompt(this); }
  ~ScriptedPrompt() override { SetProxyPrompt(nullptr); }

  // Queues one scripted reply: the button code and the settings the dialog hands back. Replies are
  // used in the order they were queued.
  void Answer(int code, ProxyInfo entered = {}) { script_.push_back({code, std::move(entered)}); }
  // Queues a press of OK with use set to 1 and the given address, port, user and password.
  void Accept(const std::wstring& addr, int port, const std::wstring& user, const std::wstring& pw) {
    Answer(kProxyDialogOkButton, ProxyInfo{1, addr, port, user, pw});
  }

  // Each call counts as one shown dialog. Once the script is used up, it answers Cancel, so a
  // dialog that no test planned for behaves like a user who cancels.
  int RunProxySettingDialog(ProxyInfo& entered) override {
    ++dialogs;
    if (script_.empty()) return kCancel;
    auto [code, info] = script_.front();
    script_.pop_front();
    // The scripted settings go into entered, as the dialog's fields would.
    entered = info;
    return code;
  }
  // Counts the message shown after entered credentials failed.
  void ShowProxyLoginFailed() override { ++messages; }
  // The drivers read this clock instead of the real one, so a test moves time with Advance, also
  // backwards.
  std::int64_t CurrentTime() const override { return now_; }
  void Advance(std::int64_t seconds) { now_ += seconds; }

  int dialogs = 0;
  int messages = 0;

 private:
  // A shared static counter moves up by 1,000,000 seconds on each call: the first prompt starts at
  // 1,001,000,000 and the second at 1,002,000,000. A cancel remembered from an earlier prompt
  // therefore lies far in the past of every later prompt.
  static std::int64_t NextEpoch() {
    static std::int64_t epoch = 1'000'000'000;
    return epoch += 1'000'000;
  }
  std::deque<std::pair<int, ProxyInfo>> script_;
  std::int64_t now_;
};

class Drivers : public testing::Test {
 protected:
  // Each test points the shared proxy helper at a config file in its own scratch folder and serves
  // "package" at /pkg/file.bin from the loopback origin. The destructor loads an empty path, so
  // the helper stops using this test's file.
  Drivers() {
    CProxyHelper::GetInstance().LoadConfigFrom(config_.wstring());
    origin_.Serve("/pkg/file.bin", Response::Text(200, "package"));
  }
  ~Drivers() override { CProxyHelper::GetInstance().LoadConfigFrom(L""); }

  // Writes through the shared helper, the same instance the drivers read.
  void Store(const ProxyInfo& info) { CProxyHelper::GetInstance().SetProxyInfo(&info); }
  // The section "proxy" as a fresh reader of the file sees it.
  ProxyInfo Stored() {
    // A second helper is used rather than the shared instance, so values held only in the shared
    // one's memory cannot pass a check.
    CProxyHelper reader;
    reader.LoadConfigFrom(config_.wstring());
    ProxyInfo info;
    reader.GetProxyInfo(&info);
    return info;
  }
  // Runs the whole fallback driver with no callback and no expected size. The outcome status goes
  // into status_, and the driver's 1 or 0 is returned.
  int Download(const std::string& path = "/pkg/file.bin") {
    return DownloadWithProxyFallback(target_.wstring(), Wide(origin_.Url(path)), nullptr, 0, &status_);
  }
  // Host and port of a loopback port that refuses connections, used as a proxy that cannot be
  // reached.
  std::wstring ClosedProxy() const { return Wide(closed_.HostPort()); }

  ScopedEnvironment environment_;
  ScopedTimeouts timeouts_{5'000, 5'000};
  ScratchFolder dir_;
  // dir_ is declared before config_ and target_, so it is constructed first and these paths can be
  // built from it.
  std::filesystem::path config_ = dir_ / "downloader.cfg";
  std::filesystem::path target_ = dir_ / "dl" / "file.bin";
  HttpServer origin_;
  testhttp::RefusingPort closed_;
  ScriptedPrompt prompt_;
  // A value no driver would set, so a check can tell whether an attempt wrote the status.
  int status_ = 1627;
};

// Counts the requests that a squid access log shows, by user ("-" for none) and result.
int CountInLog(const std::string& log, const std::string& user, int status) {
  // `.*` does not cross a newline, so each match lies within one log line. The user is matched as
  // a whole field between spaces, so "alice" does not also count a longer name.
  const std::regex line("TCP_\\w+/" + std::to_string(status) + " .* " + user + " ");
  int count = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    ++count;
  return count;
}

// With no proxy anywhere, the first attempt with the system settings succeeds: one request, no
// dialog, and no config file written.
TEST_F(Drivers, WithoutProxyTheSystemSettingsComeFirst) {
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(ReadFile(target_), "package");
  EXPECT_EQ(origin_.RequestCount(), 1u);
  EXPECT_EQ(prompt_.dialogs, 0);
  EXPECT_FALSE(std::filesystem::exists(config_));  // a success stores nothing
}

// The system proxy points at a refusing port, so that attempt gets no response and the driver goes
// direct; the origin sees exactly one request.
TEST_F(Drivers, UnreachableSystemProxyFallsBackToDirect) {
  environment_.Set("http_proxy", "http://" + platform::ToUtf8(ClosedProxy()));
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(origin_.RequestCount(), 1u);
}

// After the single failed attempt through the stored proxy, the driver returns 0. It tries neither
// the system proxy nor a direct connection, and it clears every stored field.
TEST_F(Drivers, UnreachableConfiguredProxyIsTriedOnceAndForgotten) {
  HttpServer system;  // would answer, if it were asked
  system.SetHandler([](const testhttp::Request&) { return Response::Text(200, "via system"); });
  environment_.Set("http_proxy", system.Url(""));
  const std::wstring closed = ClosedProxy();
  // Splits "host:port" at the first colon, which suits the IPv4 loopback form that ClosedProxy
  // yields.
  const std::size_t colon = closed.find(L':');
  Store(ProxyInfo{1, closed.substr(0, colon), std::stoi(closed.substr(colon + 1)), L"u", L"p"});

  EXPECT_EQ(Download(), 0);
  EXPECT_EQ(status_, 1627);  // no response: the attempt left the status alone
  EXPECT_EQ(origin_.RequestCount(), 0u);
  EXPECT_EQ(system.RequestCount(), 0u);
  EXPECT_EQ(prompt_.dialogs, 0);
  const ProxyInfo stored = Stored();
  EXPECT_EQ(stored.use, 0);
  EXPECT_EQ(stored.addr, L"");
  EXPECT_EQ(stored.port, 0);
  EXPECT_EQ(stored.username, L"");
  EXPECT_EQ(stored.passwd, L"");
}

TEST_F(Drivers, FailedDownloadRemovesTheOldTargetAndForgetsTheProxy) {
  std::filesystem::create_directories(target_.parent_path());
  testing_support::WriteFile(target_, "old");
  // The old file is made read-only, and the failed download must still leave nothing at the
  // target.
  chmod(target_.c_str(), 0444);
  EXPECT_EQ(Download("/missing"), 0);
  EXPECT_EQ(status_, 404);
  EXPECT_FALSE(std::filesystem::exists(target_));
  EXPECT_EQ(origin_.RequestCount(), 2u);  // the system's settings, then direct
  EXPECT_EQ(Stored().use, 0);
}

// Both the local path and the URL mix separators and "." segments. The driver turns backslashes
// into slashes, drops "/./", creates the missing a/b/c, and the origin sees /pkg/file.bin.
TEST_F(Drivers, PathsAreNormalisedAndFoldersMade) {
  const std::wstring local = (dir_ / "a").wstring() + L"/./b\\.\\c\\file.bin";
  const std::wstring url = Wide(origin_.Url("")) + L"\\pkg\\.\\file.bin";
  ASSERT_EQ(DownloadWithProxyFallback(local, url, nullptr, 0, &status_), 1);
  EXPECT_EQ(ReadFile(dir_ / "a" / "b" / "c" / "file.bin"), "package");
  EXPECT_EQ(origin_.Requests()[0].target, "/pkg/file.bin");
}

// With a null status pointer, both drivers return 0 before any request or dialog.
TEST_F(Drivers, NullStatusDoesNothing) {
  EXPECT_EQ(DownloadWithProxyFallback(target_.wstring(), Wide(origin_.Url("/pkg/file.bin")), nullptr,
                                      0, nullptr),
            0);
  EXPECT_EQ(PromptProxyAndDownload(target_.wstring(), L"http://x/", nullptr, 0, nullptr), 0);
  EXPECT_EQ(origin_.RequestCount(), 0u);
  EXPECT_EQ(prompt_.dialogs, 0);
}

TEST(Separators, NormalisedFromTheLeft) {
  EXPECT_EQ(NormalizeSeparators(L"/tmp/./a/b.bin"), L"/tmp/a/b.bin");
  EXPECT_EQ(NormalizeSeparators(L"C:\\tmp\\.\\a\\b.bin"), L"C:/tmp/a/b.bin");
  // A replacement is not scanned again: the first "/./" goes and the scan resumes after it,
  // leaving one "/./" in the result.
  EXPECT_EQ(NormalizeSeparators(L"/a/././b"), L"/a/./b");
  EXPECT_EQ(NormalizeSeparators(L"http://h\\p\\q"), L"http://h/p/q");
}

// ---- A network whose proxy wants credentials ---------------------------------------------------

class ProxyNetwork : public Drivers {
 protected:
  // Every test here has the system proxy set to a squid that wants user alice. The password holds
  // a colon and an equals sign, which a user:password or key=value form would split on.
  ProxyNetwork() { environment_.Set("http_proxy", squid_.Url()); }
  void AcceptRight() { prompt_.Accept(L"127.0.0.1", squid_.port(), L"alice", L"pa:ss=1"); }
  void AcceptWrong() { prompt_.Accept(L"127.0.0.1", squid_.port(), L"alice", L"wrong"); }

  testhttp::SquidProxy squid_{"alice", "pa:ss=1"};
};

// Cancelling after the 407 gives 0 with status 0 and no direct attempt. The log holds exactly one
// anonymous 407, and the config file exists with use set to 0.
TEST_F(ProxyNetwork, CancelEndsWithStatusZeroAndNoStoredProxy) {
  prompt_.Answer(kCancel);
  EXPECT_EQ(Download(), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(prompt_.dialogs, 1);
  EXPECT_EQ(origin_.RequestCount(), 0u);  // no direct attempt after the 407
  // The log is read once the condition holds on its text, and the exact count is checked
  // afterwards, so an extra 407 would still fail the test.
  const std::string log = squid_.AccessLogWhen(
      [](const std::string& text) { return CountInLog(text, "-", 407) >= 1; });
  EXPECT_EQ(CountInLog(log, "-", 407), 1);
  ASSERT_TRUE(std::filesystem::exists(config_));
  EXPECT_EQ(Stored().use, 0);
}

TEST_F(ProxyNetwork, EnteredCredentialsAreStoredAndUsed) {
  AcceptRight();
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(ReadFile(target_), "package");
  EXPECT_EQ(prompt_.messages, 0);
  const ProxyInfo stored = Stored();
  EXPECT_EQ(stored.use, 1);
  EXPECT_EQ(stored.addr, L"127.0.0.1");
  EXPECT_EQ(stored.port, squid_.port());
  EXPECT_EQ(stored.username, L"alice");
  EXPECT_EQ(stored.passwd, L"pa:ss=1");
  struct stat info {};
  stat(config_.c_str(), &info);
  // Only the owner may read the file that holds the stored password.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(origin_.RequestCount(), 1u);
  // The proxy credentials must not be forwarded to the origin.
  EXPECT_EQ(origin_.Requests()[0].Header("Authorization"), "");

  // The next file goes through the stored proxy without asking.
  EXPECT_EQ(Download(), 1);
  EXPECT_EQ(prompt_.dialogs, 1);
}

// The wrong password shows up as two 407s for alice in the log. The failure message is shown once,
// then a second dialog is cancelled, and nothing is stored.
TEST_F(ProxyNetwork, WrongCredentialsAreTriedTwiceThenTheUserIsToldAndAsked) {
  AcceptWrong();
  prompt_.Answer(kCancel);
  EXPECT_EQ(Download(), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(prompt_.dialogs, 2);
  EXPECT_EQ(prompt_.messages, 1);
  const std::string log = squid_.AccessLogWhen(
      [](const std::string& text) { return CountInLog(text, "alice", 407) >= 2; });
  EXPECT_EQ(CountInLog(log, "alice", 407), 2);
  EXPECT_EQ(Stored().use, 0);
}

// One failure message falls between the two dialogs, and the right password replaces the wrong one
// in the stored settings.
TEST_F(ProxyNetwork, WrongThenRightCredentials) {
  AcceptWrong();
  AcceptRight();
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(prompt_.dialogs, 2);
  EXPECT_EQ(prompt_.messages, 1);
  EXPECT_EQ(Stored().passwd, L"pa:ss=1");
}

// The stored, outdated password gets a 407, which brings exactly one dialog. The right credentials
// then succeed.
TEST_F(ProxyNetwork, StoredProxyThatNowWants407AsksAgain) {
  Store(ProxyInfo{1, L"127.0.0.1", squid_.port(), L"alice", L"outdated"});
  AcceptRight();
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(prompt_.dialogs, 1);
}

// Timeline: a cancel at t, a call at t+9 returns 0 without a dialog, and at t+10 the dialog is
// shown again.
TEST_F(ProxyNetwork, ACancelIsRememberedForTenSeconds) {
  const std::wstring target = target_.wstring();
  const std::wstring url = Wide(origin_.Url("/pkg/file.bin"));
  prompt_.Answer(kCancel);
  EXPECT_EQ(PromptProxyAndDownload(target, url, nullptr, 0, &status_), 0);
  EXPECT_EQ(prompt_.dialogs, 1);

  prompt_.Advance(9);
  EXPECT_EQ(PromptProxyAndDownload(target, url, nullptr, 0, &status_), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(prompt_.dialogs, 1);
  // The whole download then ends without a dialog and goes on to the next path.
  EXPECT_EQ(Download(), 0);
  EXPECT_EQ(prompt_.dialogs, 1);

  prompt_.Advance(1);
  AcceptRight();
  EXPECT_EQ(PromptProxyAndDownload(target, url, nullptr, 0, &status_), 1);
  EXPECT_EQ(prompt_.dialogs, 2);
}

TEST_F(ProxyNetwork, ClockGoingBackwardsKeepsTheDialogAway) {
  prompt_.Answer(kCancel);
  PromptProxyAndDownload(target_.wstring(), L"http://127.0.0.1:1/", nullptr, 0, &status_);
  // After the cancel, the clock moves back an hour. The elapsed time is then negative, and the
  // dialog still stays away.
  prompt_.Advance(-3600);
  EXPECT_EQ(PromptProxyAndDownload(target_.wstring(), L"http://127.0.0.1:1/", nullptr, 0, &status_), 0);
  EXPECT_EQ(prompt_.dialogs, 1);
}

// Whoever reads the configuration file while the entered settings are being tried finds them
// there, also when that attempt fails.
TEST_F(Drivers, EnteredSettingsAreStoredBeforeTheyAreTried) {
  // Both the handler and the test body touch storedAtAttempt, so the mutex guards it.
  std::mutex mutex;
  std::vector<ProxyInfo> storedAtAttempt;
  HttpServer proxy;  // stops before what its handler uses goes
  proxy.SetHandler([&](const testhttp::Request& request) {
    // A request without credentials gets a 407, which brings the dialog. Each request with
    // credentials records what a fresh reader of the config finds at that moment; the first such
    // request gets a 502 and the second a 200.
    if (request.Header("Proxy-Authorization").empty()) return Response::ProxyAuthRequired();
    std::lock_guard lock(mutex);
    storedAtAttempt.push_back(Stored());
    return storedAtAttempt.size() == 1 ? Response::Text(502, "first attempt fails")
                                       : Response::Text(200, "via proxy");
  });
  environment_.Set("http_proxy", proxy.Url(""));
  prompt_.Accept(L"127.0.0.1", proxy.port(), L"bob", L"pw");

  // "via proxy" arriving means a second attempt followed the 502. The first snapshot shows whether
  // bob's settings were already stored.
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(ReadFile(target_), "via proxy");
  std::lock_guard lock(mutex);
  ASSERT_EQ(storedAtAttempt.size(), 2u);
  const ProxyInfo& first = storedAtAttempt.front();
  EXPECT_EQ(first.use, 1);
  EXPECT_EQ(first.addr, L"127.0.0.1");
  EXPECT_EQ(first.port, proxy.port());
  EXPECT_EQ(first.username, L"bob");
  EXPECT_EQ(first.passwd, L"pw");
}

TEST_F(Drivers, WithoutAPromptNothingIsAsked) {
  // With no prompt registered, a 407 ends the download with 0 and status 0. The fixture's prompt
  // is registered again at the end.
  SetProxyPrompt(nullptr);
  HttpServer proxy;
  proxy.SetHandler([](const testhttp::Request&) { return Response::ProxyAuthRequired(); });
  environment_.Set("http_proxy", proxy.Url(""));
  EXPECT_EQ(Download(), 0);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(prompt_.dialogs, 0);
  SetProxyPrompt(&prompt_);
}

// ---- A proxy on an IPv6 address ----------------------------------------------------------------

struct TypedAddress {
  const char* name;
  const wchar_t* addr;
};

// gtest prints the case's name instead of its raw bytes.
void PrintTo(const TypedAddress& c, std::ostream* out) { *out << c.name; }

class Ipv6Proxy : public Drivers, public testing::WithParamInterface<TypedAddress> {
 protected:
  // The test is skipped when FreeLoopbackPort finds no IPv6 loopback port. Squid is started only
  // after that check, which is why it is held by pointer and created here.
  void SetUp() override {
    if (testhttp::FreeLoopbackPort(testhttp::Loopback::V6) == 0)
      GTEST_SKIP() << "this machine has no IPv6 loopback";
    squid_ = std::make_unique<testhttp::SquidProxy>("alice", "pa:ss=1", testhttp::Loopback::V6);
    environment_.Set("http_proxy", squid_->Url());
  }

  std::unique_ptr<testhttp::SquidProxy> squid_;
};

// The address as the user typed it, with or without brackets: the proxy is reached either way,
// and the address is stored as typed.
TEST_P(Ipv6Proxy, EnteredAddressReachesTheProxyAndIsStoredAsTyped) {
  prompt_.Accept(GetParam().addr, squid_->port(), L"alice", L"pa:ss=1");
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(ReadFile(target_), "package");
  EXPECT_EQ(prompt_.messages, 0);
  const ProxyInfo stored = Stored();
  EXPECT_EQ(stored.addr, GetParam().addr);
  EXPECT_EQ(stored.port, squid_->port());

  // The next file goes through the stored address without asking.
  ASSERT_EQ(Download(), 1);
  EXPECT_EQ(prompt_.dialogs, 1);
  // Two 200 entries for alice show that both downloads, the prompted one and the stored one, went
  // through squid with credentials.
  const std::string log = squid_->AccessLogWhen(
      [](const std::string& text) { return CountInLog(text, "alice", 200) >= 2; });
  EXPECT_EQ(CountInLog(log, "alice", 200), 2) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, Ipv6Proxy,
                         testing::Values(TypedAddress{"Bare", L"::1"},
                                         TypedAddress{"InBrackets", L"[::1]"}),
                         [](const testing::TestParamInfo<TypedAddress>& param) {
                           // Test names end in "Bare" or "InBrackets" rather than an index.
                           return std::string(param.param.name);
                         });

// ---- Folders and the URL download --------------------------------------------------------------

TEST(CreateDirectoryTree, MakesEveryMissingParent) {
  // CreateDirectoryTree returns 1 when it made folders. It returns 0 when the path already exists,
  // is empty, or runs through a regular file, and a trailing slash is accepted.
  ScratchFolder dir;
  const std::wstring deep = (dir / "a").wstring() + L"/b/c";
  EXPECT_EQ(CreateDirectoryTree(deep), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  EXPECT_EQ(CreateDirectoryTree(deep), 0);  // it exists
  EXPECT_EQ(CreateDirectoryTree((dir / "x").wstring() + L"/y/"), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "y"));
  EXPECT_EQ(CreateDirectoryTree(L""), 0);
  testing_support::WriteFile(dir / "file", "");
  EXPECT_EQ(CreateDirectoryTree((dir / "file").wstring() + L"/sub"), 0);
}

// This path reports an HRESULT: S_OK on success and INET_E_RESOURCE_NOT_FOUND for a 404. With a
// null result pointer it returns 0.
TEST_F(Drivers, UrlDownloadPath) {
  std::filesystem::create_directories(target_.parent_path());
  HRESULT result = 1627;
  EXPECT_EQ(DownloadByUrlMoniker(target_.wstring(), Wide(origin_.Url("/pkg/file.bin")), nullptr, 0,
                                 &result),
            1);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(ReadFile(target_), "package");
  EXPECT_EQ(
      DownloadByUrlMoniker(target_.wstring(), Wide(origin_.Url("/missing")), nullptr, 0, &result),
      0);
  EXPECT_EQ(result, INET_E_RESOURCE_NOT_FOUND);
  EXPECT_EQ(DownloadByUrlMoniker(target_.wstring(), Wide(origin_.Url("/pkg/file.bin")), nullptr, 0,
                                 nullptr),
            0);
}

}  // namespace
