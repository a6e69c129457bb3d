// The main window: its progress arithmetic, its states, the configuration error and the
// end-of-support notice, driven as the user and the download worker drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "app/app_test_support.h"
#include "platform/sys/sys.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "tests/support/http/http_server.h"

namespace {

using app_test::WindowRun;
using app_test::Workstation;
using app_test::WriteConfig;
using platform::ui::LoadString;
using testing_support::ScopedRegistry;
using testing_support::ScratchFolder;

class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetResourceModule(&res::Module());
    app_test::ResetProgressGlobals();
  }
  void TearDown() override { platform::ui::SetResourceModule(nullptr); }

  // A configuration whose package URL fails at once (nothing listens there).
  void WriteUnreachableConfig(const std::string& extra = "") {
    WriteConfig(folder_ / "downloader.cfg",
                "[common]\nmaster_url=" + closed_.Url("/pub/setup.exe") + "\n" + extra);
  }

  ScopedRegistry registry_;
  ScratchFolder folder_;
  testing_support::ScopedEnv tmpdir_{"TMPDIR", folder_.Path().string()};
  testhttp::RefusingPort closed_;
};

// ---- Progress arithmetic ----------------------------------------------------------------------

struct ProgressCase {
  const char* name;
  std::uint32_t total;
  std::vector<std::uint32_t> positions;
  const wchar_t* percent;  // the text after the last position
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class ProgressText : public MainWindow, public testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressText, FollowsTheTruncatedDivision) {
  CDownloaderDlg dlg;
  dlg.m_strPercent = L"0%";
  dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_RANGE, GetParam().total);
  EXPECT_EQ(g_nProgressTotal, GetParam().total);
  for (std::uint32_t position : GetParam().positions)
    dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_POSITION, position);
  EXPECT_EQ(dlg.m_strPercent, GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressText,
    testing::Values(
        // No range worth a percent: the text never changes.
        ProgressCase{"zero_total", 0, {0, 50, 100}, L"0%"},
        ProgressCase{"total_below_100", 99, {98}, L"0%"},
        // 150 / 100 is 1: position 100 is "100%", and beyond it the text stands.
        ProgressCase{"total_150", 150, {100}, L"100%"},
        ProgressCase{"total_150_beyond", 150, {100, 149}, L"100%"},
        ProgressCase{"total_199_divisor_one", 199, {50}, L"50%"},
        ProgressCase{"even_total", 1000, {0, 505}, L"50%"},
        ProgressCase{"end_of_a_large_file", 4'000'000'000u, {4'000'000'000u}, L"100%"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MainWindow, TheFirstPercentIsShownEvenWhenZeroAndAlwaysAfterANewStart) {
  CDownloaderDlg dlg;
  dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_RANGE, 1000);
  dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_POSITION, 0);
  EXPECT_EQ(dlg.m_strPercent, L"0%");
  EXPECT_EQ(g_nLastPercent, 0u);
  dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_POSITION, 1000);
  EXPECT_EQ(dlg.m_strPercent, L"100%");
  // A retry starts at 0 again; 0 differs from the last value shown.
  dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_RANGE, 1000);
  dlg.OnDownloadProgress(DOWNLOAD_PROGRESS_POSITION, 0);
  EXPECT_EQ(dlg.m_strPercent, L"0%");
}

TEST_F(MainWindow, OtherCodesChangeNothing) {
  CDownloaderDlg dlg;
  dlg.m_strMessage = L"before";
  dlg.m_strPercent = L"7%";
  for (WPARAM code : {WPARAM{0}, WPARAM{3}, WPARAM{5}, WPARAM{0x402}})
    EXPECT_EQ(dlg.OnDownloadProgress(code, 1234), 0);
  EXPECT_EQ(dlg.m_strMessage, L"before");
  EXPECT_EQ(dlg.m_strPercent, L"7%");
  EXPECT_EQ(dlg.State(), MainWindowState::Downloading);
}

// ---- The progress reports of the transfers ----------------------------------------------------

// A window that records the download messages it receives.
class ProgressRecorder : public ui_test::HostWindow {
 public:
  std::vector<std::pair<WPARAM, LPARAM>> received;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DOWNLOAD_PROGRESS) received.emplace_back(wParam, lParam);
    return HostWindow::WindowProc(message, wParam, lParam);
  }
};

struct ReportCase {
  const char* name;
  ULONG status;
  const wchar_t* text;  // null: no status text
  std::vector<std::pair<WPARAM, LPARAM>> expected;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ProgressReports : public MainWindow, public testing::WithParamInterface<ReportCase> {};

TEST_P(ProgressReports, ReachTheWindowOnlyForThePackage) {
  ProgressRecorder window;
  g_hMainWnd = window.GetSafeHwnd();
  CMyBindStatusCallback callback;
  EXPECT_EQ(callback.OnProgress(40, 900, GetParam().status, GetParam().text), S_OK);
  EXPECT_EQ(window.received, GetParam().expected);
  g_hMainWnd = nullptr;
}

using Sent = std::vector<std::pair<WPARAM, LPARAM>>;
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressReports,
    testing::Values(
        ReportCase{"begin_is_the_range", BINDSTATUS_BEGINDOWNLOADDATA, L"setup.exe", Sent{{1, 900}}},
        ReportCase{"data_is_the_position", BINDSTATUS_DOWNLOADINGDATA, L"setup.exe", Sent{{2, 40}}},
        ReportCase{"end_is_the_total", BINDSTATUS_ENDDOWNLOADDATA, L"setup.exe", Sent{{2, 900}}},
        ReportCase{"other_status", 13, L"setup.exe", Sent{}},
        ReportCase{"null_text_is_reported", BINDSTATUS_DOWNLOADINGDATA, nullptr, Sent{{2, 40}}},
        ReportCase{"update_information", BINDSTATUS_DOWNLOADINGDATA, L"tvk.ui", Sent{}},
        ReportCase{"digest_file_url", BINDSTATUS_BEGINDOWNLOADDATA, L"http://h/pub/pemo.qzc", Sent{}},
        ReportCase{"digest_name_inside_a_package_url", BINDSTATUS_DOWNLOADINGDATA,
                   L"http://h/pemo.qzc.d/setup.exe", Sent{}},
        ReportCase{"names_match_with_their_case", BINDSTATUS_DOWNLOADINGDATA, L"TVK.UI", Sent{{2, 40}}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The pause before the checks --------------------------------------------------------------

TEST(PauseBeforeTheChecks, LastsOneSecond) {
  DownloadWorker worker;
  const auto start = std::chrono::steady_clock::now();
  PumpMessagesFor(worker);
  // A lower bound only: a busy machine may make it longer, nothing makes it shorter.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// ---- Configuration errors ---------------------------------------------------------------------

struct ConfigErrorCase {
  const char* name;
  const char* file;  // null: no file; "<damaged>": a valid file with one byte changed
  DWORD code;
};
void PrintTo(const ConfigErrorCase& c, std::ostream* os) { *os << c.name; }

class ConfigErrors : public MainWindow, public testing::WithParamInterface<ConfigErrorCase> {};

TEST_P(ConfigErrors, ShowTheCodeAndDownloadNothing) {
  const auto config = folder_ / "downloader.cfg";
  if (GetParam().file && std::string(GetParam().file) == "<damaged>") {
    WriteConfig(config, "[common]\nmaster_url=http://127.0.0.1:1/setup.exe\n");
    std::string bytes = testing_support::ReadFile(config);
    bytes[bytes.size() - 3] ^= 0x20;
    folder_.Write("downloader.cfg", bytes);
  } else if (GetParam().file) {
    WriteConfig(config, GetParam().file);
  }
  ui_test::RunScript([&] {
    WindowRun run(folder_.Path());
    EXPECT_EQ(run.State(), MainWindowState::ConfigError);
    EXPECT_EQ(run.Message(), L"[エラーコード: " + std::to_wstring(GetParam().code) +
                                 L"] 原因不明のエラーが発生しました。");
    EXPECT_EQ(run.Percent(), L"");
    EXPECT_FALSE(run.ProgressVisible());
    EXPECT_EQ(run.ButtonCaption(), LoadString(IDS_CANCEL));
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
  // No download folder was made.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
    EXPECT_FALSE(entry.is_directory()) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigErrors,
    testing::Values(ConfigErrorCase{"missing_file", nullptr, 2},
                    ConfigErrorCase{"damaged_file", "<damaged>", 13},
                    ConfigErrorCase{"no_url", "[common]\nplatform=0\n", 87},
                    ConfigErrorCase{"empty_url", "[common]\nmaster_url=\n", 87},
                    ConfigErrorCase{"only_the_platform_key_missing", "[common]\nplatform=1\nmaster_url=x\n",
                                    87}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MainWindow, TheFinalErrorShowsItsCodeInHexadecimal) {
  ui_test::RunScript([&] {
    WindowRun run(folder_.Path());  // no configuration: nothing runs behind the window
    platform::ui::SendMessage(run.Dlg().GetSafeHwnd(), WM_DOWNLOAD_PROGRESS,
                              DOWNLOAD_PROGRESS_ERROR, 1627);
    EXPECT_EQ(run.State(), MainWindowState::DownloadFailed);
    EXPECT_EQ(run.Message(),
              L"[エラーコード: 65b] ペモ・コルヴァン のダウンロードに失敗しました。");
    EXPECT_EQ(run.ButtonCaption(), L"OK");
    EXPECT_EQ(run.Percent(), L"");
    platform::ui::SendMessage(run.Dlg().GetSafeHwnd(), WM_DOWNLOAD_PROGRESS,
                              DOWNLOAD_PROGRESS_ERROR, static_cast<LPARAM>(0x800C0005u));
    EXPECT_EQ(run.Message(),
              L"[エラーコード: 800c0005] ペモ・コルヴァン のダウンロードに失敗しました。");
  });
}

TEST_F(MainWindow, LayoutOfTheDownloadingWindow) {
  WriteUnreachableConfig();
  ui_test::RunScript([&] {
    WindowRun run(folder_.Path());
    RECT window;
    ui_test::OnUi([&] { run.Dlg().GetClientRect(&window); });
    const RECT button = ui_test::ChildRect(run.Dlg(), run.Dlg().m_btnCancel);
    const RECT progress = ui_test::ChildRect(run.Dlg(), *run.Dlg().m_progress);
    EXPECT_EQ(window, (RECT{0, 0, 500, 175}));
    EXPECT_EQ(button, (RECT{380, 130, 485, 160}));
    EXPECT_EQ(progress, (RECT{23, 85, 443, 100}));
    EXPECT_EQ(run.Dlg().m_btnCancel.GetDlgCtrlID(), IDCANCEL);
    EXPECT_TRUE(run.WaitForState(MainWindowState::DownloadFailed));
  });
}

// ---- The end-of-support notice ----------------------------------------------------------------

std::string DateFromToday(int days) {
  std::time_t t = std::time(nullptr) + days * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return text;
}

struct NoticeCase {
  const char* name;
  platform::sys::VersionRecord system;
  const char* section;
  int startInDays;
  UINT message;  // 0: no notice
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class Notices : public MainWindow, public testing::WithParamInterface<NoticeCase> {};

TEST_P(Notices, ApplyFromTheirStartDateOnTheirOwnSystem) {
  platform::sys::ScopedVersionRecord system(GetParam().system);
  WriteUnreachableConfig(std::string("[") + GetParam().section + "]\nStartDate=" +
                         DateFromToday(GetParam().startInDays) +
                         "\nLinkURL=https://example.com/eos\n");
  ui_test::RunScript([&] {
    WindowRun run(folder_.Path());
    if (GetParam().message == 0) {
      EXPECT_TRUE(run.WaitForState(MainWindowState::DownloadFailed));
      return;
    }
    ASSERT_EQ(run.State(), MainWindowState::Notice);
    std::wstring expected = LoadString(GetParam().message);
    for (std::size_t at = 0; (at = expected.find(L"\\n", at)) != std::wstring::npos; ++at)
      expected.replace(at, 2, L"\n");
    // Drawn at least once: the line breaks are expanded in place.
    ui_test::RenderOnUi(run.Dlg());
    EXPECT_EQ(run.Message(), expected);
    EXPECT_FALSE(run.ProgressVisible());
    EXPECT_EQ(run.Percent(), L"");
  });
}

using platform::sys::VersionRecord;
INSTANTIATE_TEST_SUITE_P(
    Cases, Notices,
    testing::Values(
        NoticeCase{"xp_after_the_date", Workstation(5, 1, 2600), "NotSupportOS_XP", -30, IDS_NOTICE_XP},
        NoticeCase{"xp_on_the_day", Workstation(5, 1, 2600), "NotSupportOS_XP", 0, IDS_NOTICE_XP},
        NoticeCase{"xp_the_day_before", Workstation(5, 1, 2600), "NotSupportOS_XP", 1, 0},
        NoticeCase{"vista", Workstation(6, 0, 6002), "NotSupportOS_VISTA", -1, IDS_NOTICE_VISTA},
        NoticeCase{"win7", Workstation(6, 1, 7601), "NotSupportOS_Win7", -1, IDS_NOTICE_WIN7},
        NoticeCase{"win8", Workstation(6, 2, 9200), "NotSupportOS_Win8", -1, IDS_NOTICE_WIN8},
        NoticeCase{"another_systems_section", Workstation(6, 1, 7601), "NotSupportOS_XP", -30, 0},
        NoticeCase{"windows_10_never", Workstation(10, 0, 19045), "NotSupportOS_Win8", -30, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// The main window, noting how its notice link stood when its first background erase began.
class FirstEraseWatch : public CDownloaderDlg {
 public:
  struct Link {
    BOOL enabled;
    int state;
  };
  std::optional<Link> linkAtFirstErase;

 protected:
  BOOL OnEraseBkgnd(platform::ui::DC* pDC) override {
    if (!linkAtFirstErase) linkAtFirstErase = Link{m_link.IsWindowEnabled(), m_link.m_nState};
    return CDownloaderDlg::OnEraseBkgnd(pDC);
  }
};

TEST_F(MainWindow, TheNoticeLinkIsDisabledUntilTheFirstErase) {
  platform::sys::ScopedVersionRecord system(Workstation(5, 1, 2600));
  WriteUnreachableConfig("[NotSupportOS_XP]\nStartDate=2015/02/03\nLinkURL=https://example.com/xp\n");
  ui_test::RunScript([&] {
    FirstEraseWatch dlg;
    dlg.m_strConfigFolder = folder_.Path().wstring();
    ui_test::ModalRun run(dlg);
    ui_test::RenderOnUi(dlg);
    ui_test::OnUi([&] {
      ASSERT_TRUE(dlg.linkAtFirstErase.has_value());
      EXPECT_FALSE(dlg.linkAtFirstErase->enabled);
      EXPECT_EQ(dlg.linkAtFirstErase->state, 2);  // the mouse is ignored
      EXPECT_TRUE(dlg.m_link.IsWindowEnabled());
      EXPECT_EQ(dlg.m_link.m_nState, 0);
    });
  });
}

TEST_F(MainWindow, TheNoticeLinkWakesAtTheFirstEraseAndOpensItsAddress) {
  platform::sys::ScopedVersionRecord system(Workstation(5, 1, 2600));
  WriteUnreachableConfig("[NotSupportOS_XP]\nStartDate=2015/02/03\nLinkURL=https://example.com/xp\n");
  app_test::OpenedTargets opened(registry_, folder_.Path());
  ui_test::RunScript([&] {
    WindowRun run(folder_.Path());
    ASSERT_EQ(run.State(), MainWindowState::Notice);
    CHyperLink& link = run.Dlg().m_link;
    EXPECT_EQ(link.GetDlgCtrlID(), static_cast<int>(IDC_HYPERLINK));
    ui_test::RenderOnUi(run.Dlg());  // the first background erase
    EXPECT_TRUE(link.IsWindowEnabled());
    EXPECT_EQ(link.GetWindowText(), LoadString(IDS_DETAILS_LINK));
    EXPECT_EQ(run.ButtonCaption(), LoadString(IDS_OK));
    EXPECT_EQ(ui_test::ChildRect(run.Dlg(), link), (RECT{25, 140, 90, 155}));

    ui_test::ClickAt(link, QPoint(10, 7));
    EXPECT_EQ(opened.Wait(), "https://example.com/xp\n");
    run.ClickButton();
    EXPECT_EQ(run.Result(), IDCANCEL);
  });
}

// The link opens web pages only: a configured program, file or other scheme is not started.
TEST_F(MainWindow, TheNoticeLinkOpensNothingButAWebPage) {
  platform::sys::ScopedVersionRecord system(Workstation(5, 1, 2600));
  const std::filesystem::path ran = folder_ / "program-ran";
  const std::filesystem::path program = folder_ / "program";
  app_test::WriteMarkingProgram(program, ran);
  for (const std::string& link :
       {program.string(), "file://" + program.string(), std::string("program")}) {
    WriteUnreachableConfig("[NotSupportOS_XP]\nStartDate=2015/02/03\nLinkURL=" + link + "\n");
    app_test::OpenedTargets opened(registry_, folder_.Path());
    testing_support::ScopedEnv path("PATH", folder_.Path().string());
    ui_test::RunScript([&] {
      WindowRun run(folder_.Path());
      ASSERT_EQ(run.State(), MainWindowState::Notice);
      ui_test::RenderOnUi(run.Dlg());
      ui_test::ClickAt(run.Dlg().m_link, QPoint(10, 7));
      run.ClickButton();
      EXPECT_EQ(run.Result(), IDCANCEL);
    });
    EXPECT_FALSE(testing_support::WaitForFile(ran, 500)) << link;
    EXPECT_EQ(opened.Now(), "") << link;
  }
}

}  // namespace
