#include "downloader/ZvProxySettingDlg.h"

#include "Common/StringHelpers.h"
#include "downloader/InterfaceFont.h"
#include "downloader/ZvMessageBoxDlg.h"
#include "res/resource_ids.h"

using platform::ui::DC;
using platform::ui::Font;
using platform::ui::LoadString;

namespace {

constexpr int kWidth = 450;
constexpr int kHeight = 308;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kWhiteText = kWhite;
constexpr COLORREF kSkinBlue = 0x905B00;
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;  // 0x50010080
constexpr int kRowTops[] = {135, 160, 185, 210};
constexpr UINT kLabels[] = {IDS_PROXY_ADDRESS, IDS_PROXY_PORT, IDS_PROXY_ID, IDS_PROXY_PASSWORD};

RECT EditRect(int row) { return RECT{181, kRowTops[row] + 1, 349, kRowTops[row] + 19}; }

bool IsEmpty(const platform::ui::Window& edit) { return edit.GetWindowText().empty(); }

}  // namespace

CZvProxySettingDlg::CZvProxySettingDlg() : CZvBaseDlg(IDD_PROXY_SETTING, nullptr) {}

CZvProxySettingDlg::~CZvProxySettingDlg() = default;

BOOL CZvProxySettingDlg::OnInitDialog() {
  MoveWindow(0, 0, kWidth, kHeight);
  CenterWindow();
  m_strCaption = LoadString(IDS_PROXY_CAPTION);
  SetWindowText(m_strCaption);
  CZvBaseDlg::OnInitDialog();

  CreateDialogFont();
  m_brush = platform::ui::Brush(kWhite);
  CreateControls();
  // Tab order: the four edits, then OK and Cancel.
  platform::ui::Window* order[] = {&m_editAddress, &m_editPort, &m_editID, &m_editPassword,
                                   &m_btnOK, &m_btnCancel};
  order[0]->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  for (std::size_t i = 1; i < std::size(order); ++i)
    order[i]->SetWindowPos(order[i - 1]->GetSafeHwnd(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  FillFromSystemProxy();
  FocusFirstEmpty();
  ForceForeground();
  SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return FALSE;  // the focus is set
}

void CZvProxySettingDlg::CreateDialogFont() {
  FontPresenceCache& fonts = ProxyDialogFonts();
  LPCWSTR face = fonts.IsMeiryoInstalled()              ? FACE_MEIRYO
                 : fonts.IsJapaneseMeiryoInstalled()    ? FACE_MEIRYO_JP
                 : fonts.IsJapaneseMSPGothicInstalled() ? FACE_MS_PGOTHIC_JP
                                                        : FACE_MS_PGOTHIC;
  const std::wstring_view chosen(face);
  const int height = (chosen == FACE_MS_PGOTHIC || chosen == FACE_MS_PGOTHIC_JP) ? 14 : 12;
  m_fontEdit = CreateInterfaceFont(height, face, platform::ui::MemoryDC(), true, false);
}

void CZvProxySettingDlg::CreateEdit(platform::ui::Edit& edit, const RECT& rect, DWORD style,
                                    UINT limit) {
  edit.Create(style, rect, this, 0);
  edit.SetLimitText(limit);
  edit.SetFont(m_fontEdit);
  edit.ShowWindow(SW_SHOW);
}

void CZvProxySettingDlg::CreateControls() {
  CreateEdit(m_editAddress, EditRect(0), kEditStyle, PROXY_ADDRESS_LIMIT);
  CreateEdit(m_editPort, EditRect(1), kEditStyle, PROXY_PORT_LIMIT);
  CreateEdit(m_editID, EditRect(2), kEditStyle, PROXY_ID_LIMIT);
  CreateEdit(m_editPassword, EditRect(3), kEditStyle | ES_PASSWORD, PROXY_PASSWORD_LIMIT);
  m_editPassword.SetPasswordChar(L'*');

  RECT client;
  GetClientRect(&client);
  const LONG w = client.Width();
  m_btnCancel.Init(FACE_MEIRYO, kSkinBlue, LoadString(IDS_CANCEL).c_str(),
                   RECT{w - 100, 261, w - 15, 296}, this, IDNO);
  m_btnCancel.LoadOutlinedSkin();
  m_btnOK.Init(FACE_MEIRYO, kWhiteText, LoadString(IDS_OK).c_str(), RECT{w - 195, 261, w - 110, 296},
               this, IDYES);
  m_btnOK.LoadFilledSkin();
}

CZvProxySettingDlg::SystemProxyOffer CZvProxySettingDlg::FindSystemProxy() {
  CProxyHelper& proxy = CProxyHelper::GetInstance();
  BOOL enabled = FALSE;
  if (proxy.GetIEProxyEnable(&enabled) != 0 || !enabled) return {};
  SystemProxyOffer offer;
  if (proxy.ParseIEProxyServer(&offer.host, &offer.port) != 0) return {};
  return offer;
}

void CZvProxySettingDlg::FillFromSystemProxy() {
  if (!m_systemProxy) m_systemProxy = FindSystemProxy();
  if (m_systemProxy->host.empty()) return;
  m_editAddress.SetWindowText(m_systemProxy->host);
  m_editPort.SetWindowText(std::to_wstring(m_systemProxy->port));
}

void CZvProxySettingDlg::FocusFirstEmpty() {
  if (IsEmpty(m_editPassword)) m_editPassword.SetFocus();
  if (!IsEmpty(m_editID)) return;
  m_editID.SetFocus();
  if (!IsEmpty(m_editPort)) return;
  m_editPort.SetFocus();
  if (IsEmpty(m_editAddress)) m_editAddress.SetFocus();
}

void CZvProxySettingDlg::ReleaseResources() {
  m_fontEdit = Font();
  m_brush = platform::ui::Brush();
  for (platform::ui::Edit* edit : {&m_editAddress, &m_editPort, &m_editID, &m_editPassword})
    edit->DestroyWindow();
}

BOOL CZvProxySettingDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg && ((pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4) ||
               (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE)))
    return TRUE;
  return CZvBaseDlg::PreTranslateMessage(pMsg);
}

LRESULT CZvProxySettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYDRAGICON) return reinterpret_cast<LRESULT>(&m_hDlgIcon);
  return CZvBaseDlg::WindowProc(message, wParam, lParam);
}

BOOL CZvProxySettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDYES:
      OnBnClickedOk();
      return TRUE;
    case IDNO:
      OnBnClickedCancel();
      return TRUE;
    case IDOK:
      OnEnter();
      return TRUE;
    default:
      return CZvBaseDlg::OnCommand(wParam, lParam);
  }
}

void CZvProxySettingDlg::TakeEntries() {
  // Nothing is validated: empty fields are taken as they are, a port without digits is 0.
  m_info.use = 1;
  m_info.addr = m_editAddress.GetWindowText();
  m_info.port = WideToInt(m_editPort.GetWindowText());
  m_info.username = m_editID.GetWindowText();
  m_info.passwd = m_editPassword.GetWindowText();
  ReleaseResources();
}

void CZvProxySettingDlg::OnBnClickedOk() {
  TakeEntries();
  EndDialog(IDYES);
}

void CZvProxySettingDlg::OnEnter() {
  TakeEntries();
  OnOK();
}

void CZvProxySettingDlg::OnBnClickedCancel() {
  const std::wstring question = LoadString(IDS_PROXY_CONFIRM_CANCEL);
  if (ZvMessageBox(GetSafeHwnd(), question.c_str(), ZV_MB_YESNO, 0, 0) == IDYES) {
    FocusFirstEmpty();
    return;
  }
  ReleaseResources();
  EndDialog(IDNO);
}

void CZvProxySettingDlg::OnPaint(DC& dc) {
  if (!PaintMinimisedIcon(dc, m_hDlgIcon)) CZvBaseDlg::OnPaint(dc);
}

const platform::ui::Brush* CZvProxySettingDlg::OnCtlColor(DC* pDC, platform::ui::Window* pWnd,
                                                          UINT nCtlColor) {
  // The edits are painted on the dialog's own brush while it has one.
  if (nCtlColor == CTLCOLOR_EDIT && !m_brush.IsHollow()) return &m_brush;
  return CZvBaseDlg::OnCtlColor(pDC, pWnd, nCtlColor);
}

BOOL CZvProxySettingDlg::OnEraseBkgnd(DC* pDC) {
  if (!m_bFirstErase) {
    FocusFirstEmpty();
    m_bFirstErase = TRUE;
  }
  if (!pDC) return TRUE;
  DrawBackground(pDC, IDB_PROXY_BACKGROUND);
  RECT client;
  GetClientRect(&client);
  const platform::ui::Pen* previousPen = pDC->SelectPen(&m_penFrame);

  const RECT intro{25, 50, client.right - 20, client.bottom};
  const RECT note{25, 95, client.right - 25, client.bottom};
  DrawTextWithFont(FACE_MEIRYO, LoadString(IDS_PROXY_INTRO).c_str(), pDC, 0, 0, 12, &intro);
  DrawTextWithFont(FACE_MEIRYO, LoadString(IDS_PROXY_NOTE).c_str(), pDC, 0, 0, 12, &note);
  for (std::size_t row = 0; row < std::size(kRowTops); ++row) {
    DrawInputFrame(pDC, kRowTops[row], kRowTops[row] + 20);
    DrawTextWithFont(FACE_MEIRYO, LoadString(kLabels[row]).c_str(), pDC, 55, kRowTops[row], 10,
                     nullptr);
  }
  pDC->SelectPen(previousPen);
  return TRUE;
}
