// Whole runs of the program's window against a real loopback server, a real squid and files
// signed with the test PKI: the package started, the next URL tried, the final download error,
// every failed check, the notice, a proxy that wants credentials, and the user closing the window.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "downloader/ProxyHelper.h"
#include "downloader/ProxySettingPrompt.h"
#include "downloader/ZvProxySettingDlg.h"
#include "e2e/e2e_support.h"
#include "platform/sys/sys.h"
#include "res/resource_ids.h"
#include "tests/support/http/squid_proxy.h"
#include "tests/support/http/tls_server.h"
#include "tests/support/http/trusted_ca.h"
#include "tests/support/scratch/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using app_test::WindowRun;
using e2e::Publication;
using platform::ui::LoadString;

class FullRun : public e2e::Machine {};

using Step = DownloadWorker::Step;

// Holds the download worker at one step of its run until released, and records the steps it
// reached. Outlives the window's run; Releasing lets the worker go on however the test ends.
class StepGate {
 public:
  explicit StepGate(Step hold) : hold_(hold) {}

  void Install(CDownloaderDlg& dlg) {
    dlg.Worker().SetStepHook([this](Step step) { Reach(step); });
  }
  bool WaitHeld(int ms = 30000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return held_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  std::vector<Step> Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }

 private:
  void Reach(Step step) {
    std::unique_lock lock(mutex_);
    reached_.push_back(step);
    if (step != hold_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }

  const Step hold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  std::vector<Step> reached_;
};

struct Releasing {
  StepGate& gate;
  ~Releasing() { gate.Release(); }
};

TEST_F(FullRun, EndsWithTheVerifiedPackageStarted) {
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  ui_test::RunScript([&] {
    WindowRun run(program_);
    EXPECT_EQ(run.Result(30000), IDOK);
    EXPECT_TRUE(run.Dlg().PackageStarted());
    EXPECT_EQ(run.Percent(), L"100%");
  });
  const auto folders = DownloadFolders();
  ASSERT_EQ(folders.size(), 1u) << testing::PrintToString(folders);
  EXPECT_EQ(opened_.Wait(), (folders[0] / "pemo_setup.exe").string() + "\n");
  EXPECT_EQ(testing_support::ReadFile(folders[0] / "pemo_setup.exe"),
            testing_support::ReadFile(Publication::Get().good.package));
  // The update information first: the sizes of the other two come from it.
  const auto paths = RequestedPaths();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/pub/tvk.ui");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/pub/pemo.qzc"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/pub/pemo_setup.exe"), 1);
  for (const auto& request : server_.Requests()) EXPECT_EQ(request.Header("User-Agent"), "HttpApp/1.0");
}

TEST_F(FullRun, AFailedUrlHandsOverToTheNextOne) {
  Publish("/second/", Publication::Get().good);  // nothing under /pub/: 404
  Configure({"/pub/", "/second/"});
  ui_test::RunScript([&] {
    WindowRun run(program_);
    EXPECT_EQ(run.Result(30000), IDOK);
  });
  // Each URL had a folder of its own; the package came from the second.
  const auto folders = DownloadFolders();
  ASSERT_EQ(folders.size(), 2u);
  const std::string opened = opened_.Wait();
  EXPECT_NE(opened.find("pemo_setup.exe"), std::string::npos);
  const fs::path started = fs::path(opened.substr(0, opened.size() - 1)).parent_path();
  EXPECT_TRUE(std::find(folders.begin(), folders.end(), started) != folders.end());
  const auto paths = RequestedPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "/pub/tvk.ui");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/pub/pemo_setup.exe"), 0);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/second/pemo_setup.exe"), 1);
}

TEST_F(FullRun, AFileThatFailsEndsTheRunOfItsAddress) {
  // Only the update information is there: of the other two, the one fetched first fails, and the
  // one after it is never asked for.
  server_.Serve("/pub/tvk.ui", Served(Publication::Get().good.updateInfo));
  Configure({"/pub/"});
  ui_test::RunScript([&] {
    WindowRun run(program_);
    ASSERT_TRUE(run.WaitForState(MainWindowState::DownloadFailed));
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  const auto paths = RequestedPaths();
  const auto digestFile = std::count(paths.begin(), paths.end(), "/pub/pemo.qzc");
  const auto package = std::count(paths.begin(), paths.end(), "/pub/pemo_setup.exe");
  EXPECT_GT(digestFile + package, 0) << testing::PrintToString(paths);
  EXPECT_TRUE(digestFile == 0 || package == 0) << testing::PrintToString(paths);
}

TEST_F(FullRun, WhenEveryUrlFailsTheLastDownloadErrorIsShown) {
  // The first address answers 404 (INET_E_RESOURCE_NOT_FOUND); nothing listens at the second one
  // (INET_E_CANNOT_CONNECT).
  const testhttp::RefusingPort closed;
  const std::string refused = closed.Url("/second/pemo_setup.exe");
  app_test::WriteConfig(ConfigFile(), "[common]\nplatform=0\nmaster_url=" +
                                          server_.Url("/pub/pemo_setup.exe") +
                                          "\nmaster_url2=" + refused + "\n");
  ui_test::RunScript([&] {
    WindowRun run(program_, e2e::SnapshotFile("main_window_download_failed.png"));
    ASSERT_TRUE(run.WaitForState(MainWindowState::DownloadFailed));
    // The last URL download's HRESULT, not the first one's and not the configuration's 87.
    EXPECT_EQ(run.Message(),
              L"[エラーコード: 800c0004] ペモ・コルヴァン のダウンロードに失敗しました。");
    EXPECT_EQ(run.ButtonCaption(), L"OK");
    EXPECT_FALSE(run.ProgressVisible());
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  // The first address did fail on its update information.
  const auto paths = RequestedPaths();
  EXPECT_FALSE(paths.empty());
  for (const auto& path : paths) EXPECT_EQ(path, "/pub/tvk.ui");
  EXPECT_EQ(DownloadFolders().size(), 2u);
  EXPECT_EQ(opened_.Now(), "");
}

// An https address, whatever the case of its scheme, whose server sends every request on to plain
// http: neither download path follows, so nothing is fetched in clear text and nothing starts.
class HttpsRedirectedToHttp : public FullRun, public testing::WithParamInterface<std::string> {};

TEST_P(HttpsRedirectedToHttp, IsNotFollowedOnEitherPath) {
  Publish("/pub/", Publication::Get().good);
  testhttp::HttpServer redirecting;
  redirecting.SetHandler([this](const testhttp::Request& request) {
    return testhttp::Response::Redirect(302, server_.Url(request.Path()));
  });
  const testhttp::TlsServer tls(redirecting);
  const testhttp::TrustedCa ca(tls.CaPem());
  if (!ca.InPlace()) GTEST_SKIP() << ca.Why();
  ConfigureUrls({tls.Url("/pub/pemo_setup.exe", GetParam())});
  ui_test::RunScript([&] {
    WindowRun run(program_);
    ASSERT_TRUE(run.WaitForState(MainWindowState::DownloadFailed));
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  // The program's own transfer (with its fallbacks) and the URL download asked for the update
  // information, each over TLS.
  const std::vector<testhttp::Request> requests = redirecting.Requests();
  EXPECT_GE(requests.size(), 2u);
  for (const testhttp::Request& request : requests) EXPECT_EQ(request.Path(), "/pub/tvk.ui");
  EXPECT_EQ(tls.Handshakes(), std::vector<std::string>(requests.size(), "completed"));
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(opened_.Now(), "");
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpsRedirectedToHttp, testing::Values("HTTPS", "Https"),
                         [](const auto& p) { return p.param; });

// ---- Files larger than they may be -------------------------------------------------------------

// A server that sends more than a file may hold: every path and address fails on it, the window
// shows the download error of the stopped URL download, and nothing of that file stays on disk.
struct OversizeCase {
  const char* name;
  const char* file;  // the file served too large
  testhttp::Response (*response)(const e2e::FileSet& set);
};
void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }

class OversizedFiles : public FullRun, public testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizedFiles, EndInTheDownloadErrorAndLeaveNothingOfThem) {
  const std::string path = std::string("/pub/") + GetParam().file;
  Publish("/pub/", Publication::Get().good);
  server_.Serve(path, GetParam().response(Publication::Get().good));
  Configure({"/pub/"});
  // Should the limit fail, the disk fills no further than this.
  testing_support::ScopedFileSizeLimit guard(64 << 20);
  ui_test::RunScript([&] {
    WindowRun run(program_);
    ASSERT_TRUE(run.WaitForState(MainWindowState::DownloadFailed));
    EXPECT_EQ(run.Message(),
              L"[エラーコード: 80004004] ペモ・コルヴァン のダウンロードに失敗しました。");
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  // The transfer with the system's settings, the direct one and the URL download.
  const auto paths = RequestedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 3) << testing::PrintToString(paths);
  // The files that arrived before it (the digest file may come before or after the package) and
  // nothing else: no part of the oversized one.
  const auto folders = DownloadFolders();
  ASSERT_EQ(folders.size(), 1u);
  for (const auto& entry : fs::directory_iterator(folders[0])) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "tvk.ui" || name == "pemo.qzc") << name;
    EXPECT_NE(name, GetParam().file);
  }
  EXPECT_EQ(opened_.Now(), "");
}

testhttp::Response EndlessUpdateInfo(const e2e::FileSet&) {
  testhttp::Response response = testhttp::Response::Text(200, std::string(64 * 1024, '#'));
  response.repeatedSize = testhttp::kEndless;
  response.framing = testhttp::Framing::CloseDelimited;
  return response;
}

testhttp::Response PackageAnnouncingTenGiB(const e2e::FileSet& set) {
  testhttp::Response response;
  response.file = set.package;
  response.contentLength = 10LL << 30;
  return response;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OversizedFiles,
    testing::Values(
        OversizeCase{"update_information_without_end", "tvk.ui", EndlessUpdateInfo},
        OversizeCase{"package_larger_than_its_record", "pemo_setup.exe", PackageAnnouncingTenGiB}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Failed checks ---------------------------------------------------------------------------

struct CheckCase {
  const char* name;
  const e2e::FileSet& (*package)();
  const e2e::FileSet& (*updateInfo)();
  const e2e::FileSet& (*digestFile)();
  bool updateInfoDeleted;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const e2e::FileSet& Good() { return Publication::Get().good; }
const e2e::FileSet& Tampered() { return Publication::Get().tampered; }
const e2e::FileSet& Stranger() { return Publication::Get().stranger; }

class FailedChecks : public FullRun, public testing::WithParamInterface<CheckCase> {};

TEST_P(FailedChecks, ShowTheVerificationErrorAndStartNothing) {
  Publish("/pub/", GetParam().package(), GetParam().updateInfo(), GetParam().digestFile());
  Configure({"/pub/", "/second/"});
  ui_test::RunScript([&] {
    WindowRun run(program_, e2e::SnapshotFile("main_window_verify_failed.png"));
    ASSERT_TRUE(run.WaitForState(MainWindowState::VerifyFailed));
    EXPECT_EQ(run.Message(), LoadString(IDS_VERIFY_FAILED));
    EXPECT_EQ(run.ButtonCaption(), L"OK");
    EXPECT_FALSE(run.ProgressVisible());
    EXPECT_EQ(run.Percent(), L"");
    EXPECT_FALSE(run.Dlg().PackageStarted());
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  EXPECT_EQ(opened_.Now(), "");
  // No other URL is tried after a failed check.
  const auto folders = DownloadFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(fs::exists(folders[0] / "tvk.ui"), !GetParam().updateInfoDeleted);
  EXPECT_TRUE(fs::exists(folders[0] / "pemo.qzc"));
  EXPECT_TRUE(fs::exists(folders[0] / "pemo_setup.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedChecks,
    testing::Values(
        // Update information and CRC match the changed package; its signature does not.
        CheckCase{"tampered_package", Tampered, Tampered, Tampered, false},
        // The digest file covers other update information: that one is not kept.
        CheckCase{"wrong_digest_file", Good, Good, Tampered, true},
        // Update information signed off, but its CRC is not the package's.
        CheckCase{"crc_mismatch", Good, Tampered, Tampered, false},
        // No update record names the package.
        CheckCase{"no_record_for_the_package", Good, Stranger, Stranger, false}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The shell's answer ------------------------------------------------------------------------

TEST_F(FullRun, APackageTheShellCannotStartIsNotReportedAsStarted) {
  // What opens ".exe" files on this machine is not there (its folder is a file). A program of the
  // package's name registered in another folder was never checked: it is not started in the
  // package's place.
  const fs::path elsewhere = folder_ / "elsewhere";
  const fs::path ran = folder_ / "unchecked-program-ran";
  fs::create_directories(elsewhere);
  app_test::WriteMarkingProgram(elsewhere / "pemo_setup.exe", ran);
  testing_support::WriteFile(folder_ / "cache.txt", "");
  registry_.WriteUserHive("[Software\\Classes\\.exe\\shell\\open\\command]\n@=sz:\"\\\"" +
                          (folder_ / "cache.txt" / "handler").string() + "\\\" \\\"%1\\\"\"\n" +
                          "[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
                          "pemo_setup.exe]\n"
                          "\"Path\"=sz:\"" + elsewhere.string() + "\"\n");
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  ui_test::RunScript([&] {
    WindowRun run(program_);
    // The window ends as after any passed check ...
    EXPECT_EQ(run.Result(30000), IDOK);
    // ... but nothing was started.
    EXPECT_FALSE(run.Dlg().PackageStarted());
  });
  EXPECT_EQ(opened_.Now(), "");
  EXPECT_FALSE(testing_support::WaitForFile(ran, 1000));
}

// ---- Closing the window after the files arrived ------------------------------------------------

struct LateCloseCase {
  const char* name;
  Step closeAt;
  std::vector<Step> reached;  // every step the worker reaches, the close notwithstanding
};
void PrintTo(const LateCloseCase& c, std::ostream* os) { *os << c.name; }

class ClosingAfterTheFilesArrived : public FullRun,
                                    public testing::WithParamInterface<LateCloseCase> {};

TEST_P(ClosingAfterTheFilesArrived, StartsNothing) {
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/", "/second/"});
  StepGate gate(GetParam().closeAt);
  ui_test::RunScript([&] {
    WindowRun run(program_, "", [&](CDownloaderDlg& dlg) { gate.Install(dlg); });
    Releasing releasing{gate};
    ASSERT_TRUE(gate.WaitHeld());
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
    gate.Release();
    run.Dlg().StopDownload();
    EXPECT_FALSE(run.Dlg().PackageStarted());
  });
  EXPECT_EQ(gate.Reached(), GetParam().reached);
  EXPECT_EQ(opened_.Now(), "");
  EXPECT_EQ(DownloadFolders().size(), 1u);  // no further URL was tried
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingAfterTheFilesArrived,
    testing::Values(
        // A close during the pause ends the run there: the files are not even checked.
        LateCloseCase{"during_the_pause", Step::Pausing, {Step::Pausing}},
        // The checks themselves run to their end; their verdict no longer counts.
        LateCloseCase{"during_the_checks", Step::Checking,
                      {Step::Pausing, Step::Checking, Step::Reporting}},
        LateCloseCase{"before_the_verdict", Step::Reporting,
                      {Step::Pausing, Step::Checking, Step::Reporting}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FullRun, AVerdictThatArrivesAfterAStopRequestStartsNothing) {
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  StepGate gate(Step::Reporting);
  ui_test::RunScript([&] {
    WindowRun run(program_, "", [&](CDownloaderDlg& dlg) { gate.Install(dlg); });
    Releasing releasing{gate};
    ASSERT_TRUE(gate.WaitHeld());
    // The worker is told to stop while the window is still up: the verdict reaches a window
    // that no longer acts on it.
    run.Dlg().Worker().RequestStop();
    gate.Release();
    run.Dlg().StopDownload();
    EXPECT_FALSE(run.Finished());
    EXPECT_EQ(run.State(), MainWindowState::Downloading);
    EXPECT_FALSE(run.Dlg().PackageStarted());
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  EXPECT_EQ(opened_.Now(), "");
}

// ---- The notice ------------------------------------------------------------------------------

TEST_F(FullRun, AnXpMachinePastItsDateShowsTheNoticeAndItsLink) {
  platform::sys::ScopedVersionRecord system(app_test::Workstation(5, 1, 2600));
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"}, "[NotSupportOS_XP]\nStartDate=2015/02/03\nLinkURL=https://example.com/xp\n");
  ui_test::RunScript([&] {
    WindowRun run(program_, e2e::SnapshotFile("main_window_notice.png"));
    ASSERT_EQ(run.State(), MainWindowState::Notice);
    EXPECT_EQ(run.ButtonCaption(), LoadString(IDS_OK));
    ui_test::ClickAt(run.Dlg().m_link, QPoint(10, 7));
    EXPECT_EQ(opened_.Wait(), "https://example.com/xp\n");
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  EXPECT_TRUE(server_.Requests().empty());  // nothing is downloaded
}

// ---- A proxy that wants credentials ------------------------------------------------------------

class ThroughAProxy : public FullRun {
 protected:
  void SetUp() override {
    FullRun::SetUp();
    if (!testhttp::SquidProxy::Installed()) GTEST_SKIP() << "squid is not installed";
    squid_ = StartSquid();
    // The system's proxy: the one the dialog offers, and where the first attempt goes.
    proxyEnv_ = std::make_unique<testing_support::ScopedEnv>("http_proxy", squid_->Url());
    Publish("/pub/", Publication::Get().good);
    Configure({"/pub/"});
    UseConfigForProxySettings();
  }
  void TearDown() override {
    CProxyHelper::GetInstance().LoadConfigFrom(L"");
    FullRun::TearDown();
  }

  static CZvProxySettingDlg* ProxyDialog() {
    return ui_test::Innermost<CZvProxySettingDlg>();
  }

  CProxySettingPrompt prompt_;
  ScopedProxyPrompt installed_{prompt_};
  std::unique_ptr<testhttp::SquidProxy> squid_;
  std::unique_ptr<testing_support::ScopedEnv> proxyEnv_;
};

TEST_F(ThroughAProxy, TheDialogTakesTheCredentialsAndTheSettingsAreKept) {
  ui_test::RunScript([&] {
    WindowRun run(program_);
    ASSERT_TRUE(ui_test::WaitFor([] { return ProxyDialog() != nullptr; }, 30000));
    CZvProxySettingDlg* dialog = ProxyDialog();
    // The system proxy is offered; the user types the rest.
    EXPECT_EQ(dialog->m_editAddress.GetWindowText(), L"127.0.0.1");
    EXPECT_EQ(dialog->m_editPort.GetWindowText(), std::to_wstring(squid_->port()));
    QImage picture = ui_test::RenderOnUi(*dialog);
    picture.save(QString::fromStdString(e2e::SnapshotFile("proxy_dialog.png")));
    ui_test::OnUi([&] {
      QTest::keyClicks(platform::ui::test::WidgetOf(dialog->m_editID), "alice");
      QTest::keyClicks(platform::ui::test::WidgetOf(dialog->m_editPassword), "s3cret");
    });
    ui_test::ClickAt(dialog->m_btnOK, QPoint(20, 15));
    EXPECT_EQ(run.Result(30000), IDOK);
    EXPECT_TRUE(run.Dlg().PackageStarted());
  });
  EXPECT_NE(opened_.Wait().find("pemo_setup.exe"), std::string::npos);
  EXPECT_EQ(app_test::ReadConfigValue(ConfigFile(), L"proxy", L"use"), L"1");
  EXPECT_EQ(app_test::ReadConfigValue(ConfigFile(), L"proxy", L"addr"), L"127.0.0.1");
  EXPECT_EQ(app_test::ReadConfigValue(ConfigFile(), L"proxy", L"port"),
            std::to_wstring(squid_->port()));
  EXPECT_EQ(app_test::ReadConfigValue(ConfigFile(), L"proxy", L"username"), L"alice");
  EXPECT_EQ(app_test::ReadConfigValue(ConfigFile(), L"proxy", L"passwd"), L"s3cret");
  // Every file came through the proxy, with the user's credentials.
  const std::string log = squid_->AccessLogWhen([](const std::string& text) {
    return text.find("/pub/pemo_setup.exe") != std::string::npos &&
           text.find("alice") != std::string::npos;
  });
  EXPECT_NE(log.find("/pub/pemo_setup.exe"), std::string::npos);
  EXPECT_NE(log.find("alice"), std::string::npos);
}

TEST_F(ThroughAProxy, ClosingTheWindowEndsTheDialogToo) {
  const std::string before = testing_support::ReadFile(ConfigFile());
  ui_test::RunScript([&] {
    WindowRun run(program_);
    ASSERT_TRUE(ui_test::WaitFor([] { return ProxyDialog() != nullptr; }, 30000));
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
    EXPECT_TRUE(ui_test::WaitFor([] { return ProxyDialog() == nullptr; }));
  });
  EXPECT_EQ(opened_.Now(), "");
  // Closing is no verdict on the proxy: the stored settings were not rewritten.
  EXPECT_EQ(testing_support::ReadFile(ConfigFile()), before);
}

// A prompt that is handed to the user-interface thread only once the window has closed: the user
// closed it at the moment the proxy asked for credentials.
class PromptAfterTheWindowClosed : public CProxySettingPrompt {
 protected:
  void BeforeHandOver() override {
    platform::ui::PostMessage(g_hMainWnd.load(), WM_CLOSE, 0, 0);
    while (platform::ui::IsWindow(g_hMainWnd.load()))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

TEST_F(ThroughAProxy, AWindowClosedAsTheDialogIsOnItsWayEndsCleanly) {
  PromptAfterTheWindowClosed prompt;
  ScopedProxyPrompt installed(prompt);
  const std::string before = testing_support::ReadFile(ConfigFile());
  ui_test::RunScript([&] {
    WindowRun run(program_);
    EXPECT_EQ(run.Result(30000), IDCANCEL);
    // Waiting for the worker, as the program does before it exits, ends: no dialog opens, which
    // nothing could close any more.
    auto stopped = std::async(std::launch::async, [&] { run.Dlg().StopDownload(); });
    const bool ended = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the worker waits for a dialog that opened after the window closed";
    while (stopped.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      ui_test::OnUi([] {
        if (platform::ui::Dialog* open = platform::ui::test::InnermostModalDialog())
          open->EndDialog(IDCANCEL);
      });
    }
    EXPECT_FALSE(run.Dlg().PackageStarted());
  });
  EXPECT_EQ(opened_.Now(), "");
  EXPECT_EQ(testing_support::ReadFile(ConfigFile()), before);
}

// ---- Closing the window while it downloads -----------------------------------------------------

TEST_F(FullRun, ClosingTheWindowStopsTheDownloadAndStartsNothing) {
  // The package stalls some 42 hundredths into it, after whole reads of the transfer's 255 bytes:
  // the window stands at the percent that those bytes make.
  const e2e::FileSet& good = Publication::Get().good;
  const std::size_t size = fs::file_size(good.package);
  const std::size_t stallAfter = size * 42 / 100 / 255 * 255;
  const std::wstring percent = std::to_wstring(stallAfter / (size / 100)) + L"%";
  PublishStalling("/pub/", good, stallAfter);
  Configure({"/pub/", "/second/"});
  UseConfigForProxySettings();
  const std::string before = testing_support::ReadFile(ConfigFile());

  ui_test::RunScript([&] {
    WindowRun run(program_);
    ASSERT_TRUE(ui_test::WaitFor([&] { return run.Dlg().m_strPercent == percent; }, 30000))
        << app_test::Narrow(run.Percent()) << " instead of " << app_test::Narrow(percent);
    EXPECT_TRUE(run.ProgressVisible());
    // The picture of a download under way, for the README.
    ui_test::RenderOnUi(run.Dlg()).save(
        QString::fromStdString(e2e::SnapshotFile("main_window_downloading.png")));
    const auto start = std::chrono::steady_clock::now();
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
    run.Dlg().StopDownload();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(run.Dlg().PackageStarted());
  });
  CProxyHelper::GetInstance().LoadConfigFrom(L"");
  EXPECT_EQ(opened_.Now(), "");
  EXPECT_EQ(DownloadFolders().size(), 1u);  // no further URL was tried
  EXPECT_EQ(testing_support::ReadFile(ConfigFile()), before);
}

}  // namespace
