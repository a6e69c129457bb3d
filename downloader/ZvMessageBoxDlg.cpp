#include "downloader/ZvMessageBoxDlg.h"

#include <cwchar>
#include <utility>

#include "downloader/InterfaceFont.h"
#include "res/resource_ids.h"

using platform::ui::DC;
using platform::ui::LoadString;
using platform::ui::Window;

namespace {
constexpr COLORREF kWhiteText = 0xFFFFFF;
constexpr COLORREF kSkinBlue = 0x905B00;
}  // namespace

CZvMessageBoxDlg::CZvMessageBoxDlg(Window* pParent)
    : CZvBaseDlg(IDD_MESSAGE_BOX, pParent), m_pszFace(MessageBoxFonts().FirstMeiryoFace()) {}

CZvMessageBoxDlg::~CZvMessageBoxDlg() = default;

BOOL CZvMessageBoxDlg::OnInitDialog() {
  m_strCaption = m_pszCaption ? m_pszCaption : L"";
  MoveWindow(0, 0, m_nWidth, m_nHeight, TRUE);
  CenterWindow();
  m_bAppWindow = FALSE;
  CZvBaseDlg::OnInitDialog();

  RECT client;
  GetClientRect(&client);
  const int h = client.Height();
  const int half = client.Width() / 2;
  // Every type but Yes/No gets the OK button: a box without a button could never be closed.
  if (m_nType == ZV_MB_YESNO) {
    m_btnYes.Init(m_pszFace, kWhiteText, LoadString(IDS_YES).c_str(),
                  RECT{half - 72, h - 45, half - 3, h - 10}, this, IDYES);
    m_btnYes.LoadFilledSkin();
    m_btnNo.Init(m_pszFace, kSkinBlue, LoadString(IDS_NO).c_str(),
                 RECT{half + 2, h - 45, half + 71, h - 10}, this, IDNO);
    m_btnNo.LoadOutlinedSkin();
    m_btnYes.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_btnNo.SetWindowPos(m_btnYes.GetSafeHwnd(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    m_btnOK.Init(m_pszFace, kWhiteText, LoadString(IDS_OK).c_str(),
                 RECT{half - 33, h - 45, half + 36, h - 10}, this, IDC_ZV_MESSAGEBOX_OK);
    m_btnOK.LoadFilledSkin();
    m_btnOK.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  if (platform::ui::GetForegroundWindow() != GetSafeHwnd()) {
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus();
  }
  return TRUE;
}

LRESULT CZvMessageBoxDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYDRAGICON) return reinterpret_cast<LRESULT>(&m_hDlgIcon);
  return CZvBaseDlg::WindowProc(message, wParam, lParam);
}

BOOL CZvMessageBoxDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDC_ZV_MESSAGEBOX_OK:
      OnBnClickedOk();
      return TRUE;
    case IDYES:
      OnBnClickedYes();
      return TRUE;
    case IDNO:
      OnBnClickedNo();
      return TRUE;
    case IDOK:
    case IDCANCEL:
      OnIgnoreCommand();
      return TRUE;
    default:
      return CZvBaseDlg::OnCommand(wParam, lParam);
  }
}

void CZvMessageBoxDlg::OnBnClickedOk() {
  m_nResult = IDOK;
  OnOK();
}

void CZvMessageBoxDlg::OnBnClickedYes() {
  m_nResult = IDYES;
  OnOK();
}

void CZvMessageBoxDlg::OnBnClickedNo() {
  m_nResult = IDNO;
  OnOK();
}

void CZvMessageBoxDlg::OnPaint(DC& dc) {
  if (!PaintMinimisedIcon(dc, m_hDlgIcon)) CZvBaseDlg::OnPaint(dc);
}

BOOL CZvMessageBoxDlg::OnEraseBkgnd(DC* pDC) {
  if (!pDC) return TRUE;
  DrawBackground(pDC, IDB_MESSAGE_BACKGROUND);
  RECT client;
  GetClientRect(&client);
  const bool msPGothic = m_pszFace && std::wcsstr(m_pszFace, L"MS P") != nullptr;
  RECT text{25, msPGothic ? 52 : 50, client.right - 25, client.bottom};
  DrawTextWithFont(m_pszFace, m_pszText ? m_pszText : L"", pDC, 25, 50, 12, &text);
  return TRUE;
}

int ZvMessageBox(HWND hParent, LPCWSTR text, UINT type, int width, int height) {
  return ZvMessageBox(hParent, text, type, width, height, nullptr);
}

int ZvMessageBox(HWND hParent, LPCWSTR text, UINT type, int width, int height,
                 std::shared_ptr<platform::net::TransferCancellation> stop) {
  CZvMessageBoxDlg box(hParent ? Window::FromHandle(hParent) : nullptr);
  box.EndOnStopRequest(std::move(stop));
  box.m_pszText = text;
  box.m_pszCaption = L"";
  box.m_nType = type;
  if (width > 0 && height > 0) {
    box.m_nWidth = width;
    box.m_nHeight = height;
  }
  box.DoModal();
  return box.m_nResult;
}
