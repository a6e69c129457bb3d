#include "downloader/DownloaderDlg.h"

#include <array>

#include "Common/ShellHelpers.h"
#include "Common/WideFormat.h"
#include "downloader/InterfaceFont.h"
#include "res/resource_ids.h"

using platform::ui::DC;
using platform::ui::LoadString;

std::atomic<HWND> g_hMainWnd{nullptr};
SharedValue<std::wstring> g_strBaseUrl;
SharedValue<std::wstring> g_strTempDir;
std::atomic<std::uint32_t> g_nProgressTotal{0};
std::atomic<std::uint32_t> g_nLastPercent{0xFFFFFFFFu};

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 175;
constexpr COLORREF kWhiteText = 0xFFFFFF;
constexpr int kTextSize = 12;
constexpr RECT kPercentArea{450, 80, 500, 100};
constexpr wchar_t kOkCaption[] = L"OK";

// A string-table text with one number put in ("%d" or "%x").
std::wstring FormatNumber(UINT id, std::uint32_t value) {
  std::array<wchar_t, 512> text{};
  FormatWideTruncated(text.data(), text.size(), LoadString(id).c_str(), value);
  return text.data();
}

// The string table writes line breaks as the two characters "\n".
void ExpandLineBreaks(std::wstring& text) {
  for (std::size_t at = 0; (at = text.find(L"\\n", at)) != std::wstring::npos; ++at)
    text.replace(at, 2, L"\n");
}

}  // namespace

CDownloaderDlg::CDownloaderDlg()
    : CZvBaseDlg(IDD_DOWNLOADER_DIALOG, nullptr), m_hIcon(platform::ui::Icon::Load(IDR_MAINFRAME)) {}

CDownloaderDlg::~CDownloaderDlg() { StopDownload(); }

void CDownloaderDlg::DoDataExchange() {
  m_progress = dynamic_cast<platform::ui::ProgressBar*>(GetDlgItem(IDC_PROGRESS));
}

BOOL CDownloaderDlg::OnInitDialog() {
  DoDataExchange();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(&m_hIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(&m_hIcon));
  MoveWindow(0, 0, kWidth, kHeight);
  m_strFontFace = MainWindowFonts().FirstMeiryoFace();
  CZvBaseDlg::OnInitDialog();

  m_strPercent = L"0%";
  m_strMessage = LoadString(IDS_DOWNLOADING);
  m_btnCancel.Init(m_strFontFace.c_str(), kWhiteText, LoadString(IDS_CANCEL).c_str(),
                   RECT{0, 0, 105, 30}, this, IDCANCEL);
  m_btnCancel.LoadFilledSkin();
  m_btnCancel.MoveWindow(380, 130, 105, 30);
  if (m_progress) m_progress->MoveWindow(23, 85, 420, 15);

  g_hMainWnd = GetSafeHwnd();
  m_nUrlIndex = 1;
  if (const DWORD error = LoadConfig(1); error != 0) {
    ShowFinalMessage(FormatNumber(IDS_UNKNOWN_ERROR, error), MainWindowState::ConfigError, false);
    return TRUE;
  }
  if (CheckOSNotice() == 1) {
    m_bNoticeMode = TRUE;
    m_state = MainWindowState::Notice;
    SaveSnapshot();
    return TRUE;
  }
  StartDownload();
  return TRUE;
}

void CDownloaderDlg::StartDownload() {
  // Without a worker nothing would ever end the downloading state: show the failure instead.
  if (!m_worker.Start(this)) {
    OnDownloadProgress(DOWNLOAD_PROGRESS_ERROR, static_cast<LPARAM>(static_cast<DWORD>(E_OUTOFMEMORY)));
  }
}

void CDownloaderDlg::StopDownload() { m_worker.Stop(); }

void CDownloaderDlg::OnCancel() {
  // The worker lets go first, so that nothing it does from here on reaches the screen or the
  // shell; the window then ends as usual.
  m_worker.RequestStop();
  CZvBaseDlg::OnCancel();
}

LRESULT CDownloaderDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DOWNLOAD_PROGRESS:
      return OnDownloadProgress(wParam, lParam);
    case WM_DOWNLOAD_FINISHED:
      return OnDownloadFinished(wParam, lParam);
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(&m_hIcon);
    default:
      return CZvBaseDlg::WindowProc(message, wParam, lParam);
  }
}

BOOL CDownloaderDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_HYPERLINK) {
    OnLinkClicked();
    return TRUE;
  }
  return CZvBaseDlg::OnCommand(wParam, lParam);
}

void CDownloaderDlg::OnLinkClicked() {
  // The notice links to a web page; a configured value that is none (a program, a file) is not
  // opened.
  if (IsWebPageUrl(m_strLinkURL)) ZvShellExecute(L"open", m_strLinkURL, L"", SW_SHOW);
}

void CDownloaderDlg::OnPaint(DC& dc) {
  if (!PaintMinimisedIcon(dc, m_hIcon)) CZvBaseDlg::OnPaint(dc);
}

LRESULT CDownloaderDlg::OnDownloadProgress(WPARAM code, LPARAM value) {
  const auto amount = static_cast<std::uint32_t>(value);
  switch (code) {
    case DOWNLOAD_PROGRESS_RANGE:
      if (m_progress) m_progress->SendMessage(PBM_SETRANGE32, 0, static_cast<LPARAM>(amount));
      g_nProgressTotal = amount;
      break;
    case DOWNLOAD_PROGRESS_POSITION: {
      if (m_progress) m_progress->SendMessage(PBM_SETPOS, amount, 0);
      const std::uint32_t total = g_nProgressTotal;
      if (total < 100) break;
      // Divided by a hundredth of the total, truncated: the way the window always counted.
      const std::uint32_t percent = amount / (total / 100);
      if (percent != g_nLastPercent && percent <= 100) {
        g_nLastPercent = percent;
        m_strPercent = std::to_wstring(percent) + L"%";
        InvalidateRect(&kPercentArea, TRUE);
      }
      break;
    }
    case DOWNLOAD_PROGRESS_ERROR:
      ShowFinalMessage(FormatNumber(IDS_DOWNLOAD_FAILED, amount), MainWindowState::DownloadFailed,
                       true);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CDownloaderDlg::OnDownloadFinished(WPARAM result, LPARAM packagePath) {
  if (m_worker.StopRequested()) return 0;  // the user closed the window meanwhile
  if (result != DOWNLOAD_VERIFIED || packagePath == 0) {
    ShowFinalMessage(LoadString(IDS_VERIFY_FAILED), MainWindowState::VerifyFailed, true);
    return 0;
  }
  // The window ends either way; only a package the shell took counts as started.
  // Exactly the file that passed the checks: no program of its name found elsewhere.
  m_bPackageStarted = ShellOpenExactly(*reinterpret_cast<const std::wstring*>(packagePath),
                                       SW_SHOWNORMAL) == ERROR_SUCCESS;
  m_state = MainWindowState::Started;
  SaveSnapshot();
  EndDialog(IDOK);
  return 1;
}

void CDownloaderDlg::ShowFinalMessage(std::wstring message, MainWindowState state, bool okCaption) {
  m_strMessage = std::move(message);
  if (m_progress) m_progress->ShowWindow(SW_HIDE);
  m_strPercent.clear();
  m_state = state;
  if (okCaption) {
    m_btnCancel.SetWindowText(kOkCaption);
    m_btnCancel.InvalidateRect(nullptr, FALSE);
  }
  Invalidate(TRUE);
  SaveSnapshot();
}

void CDownloaderDlg::SaveSnapshot() {
  if (m_snapshotFile.empty()) return;
  platform::ui::PrintWindow(*this).SavePng(m_snapshotFile);
}

BOOL CDownloaderDlg::OnEraseBkgnd(DC* pDC) {
  if (!pDC) return TRUE;
  DrawBackground(pDC, IDB_MAIN_BACKGROUND);
  RECT client;
  GetClientRect(&client);

  ExpandLineBreaks(m_strMessage);
  const RECT message{25, m_bNoticeMode ? 41 : 47, client.right - 30, client.bottom};
  DrawTextWithFont(m_strFontFace.c_str(), m_strMessage.c_str(), pDC, 0, 0, kTextSize, &message);
  DrawTextWithFont(m_strFontFace.c_str(), m_strPercent.c_str(), pDC, 456, 85, kTextSize, nullptr);

  if (m_bNoticeMode) {
    m_btnCancel.SetWindowText(LoadString(IDS_OK));
    m_btnCancel.InvalidateRect(nullptr, FALSE);
    m_link.SetWindowText(LoadString(IDS_DETAILS_LINK));
    m_link.InvalidateRect(nullptr, TRUE);
    // Created disabled by the notice check; clickable from the first erase on.
    m_link.m_nState = 0;
    m_link.EnableWindow(TRUE);
    m_link.InvalidateRect(nullptr, TRUE);
  }
  return TRUE;
}
