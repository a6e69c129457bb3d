#include "downloader/ZvBaseDlg.h"

#include "downloader/InterfaceFont.h"
#include "res/resource_ids.h"

using platform::ui::Bitmap;
using platform::ui::Brush;
using platform::ui::DC;
using platform::ui::Font;
using platform::ui::Icon;
using platform::ui::MemoryDC;
using platform::ui::Pen;
using platform::ui::Window;

namespace {
constexpr COLORREF kFrameColour = 0xB5AF7C;
constexpr COLORREF kTitleColour = 0xFFFFFF;
constexpr COLORREF kTextColour = 0x333333;
constexpr int kLogoWidth = 99;
constexpr int kLogoHeight = 12;
}  // namespace

CZvBaseDlg::CZvBaseDlg(UINT nIDTemplate, Window* pParent)
    : Dialog(nIDTemplate, pParent),
      m_penFrame(PS_SOLID, 1, kFrameColour),
      m_hLogo(Bitmap::Load(IDB_LOGO)),
      m_hDlgIcon(Icon::Load(IDR_MAINFRAME)) {}

CZvBaseDlg::~CZvBaseDlg() {
  if (m_stopTicket != 0) m_stopRequest->Unregister(m_stopTicket);
}

void CZvBaseDlg::EndOnStopRequest(std::shared_ptr<platform::net::TransferCancellation> stop) {
  m_stopRequest = std::move(stop);
}

void CZvBaseDlg::WatchStopRequest() {
  if (!m_stopRequest || m_stopTicket != 0) return;
  // The request may come from any thread and while that thread holds its own locks: it only
  // posts, and the dialog ends itself on its own thread. A handle outlives its window safely.
  const HWND self = GetSafeHwnd();
  m_stopTicket = m_stopRequest->Register(
      [self] { platform::ui::PostMessage(self, WM_ZV_STOP_REQUESTED, 0, 0); });
  // Checked after registering, so that a request in between is not missed either way.
  if (m_stopRequest->IsCancelled()) EndDialog(IDCANCEL);
}

LRESULT CZvBaseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ZV_STOP_REQUESTED) {
    EndDialog(IDCANCEL);
    return 0;
  }
  return Dialog::WindowProc(message, wParam, lParam);
}

BOOL CZvBaseDlg::OnInitDialog() {
  // First: a dialog whose worker was stopped while it was on its way here never shows.
  WatchStopRequest();
  Dialog::OnInitDialog();
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(&m_hDlgIcon));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(&m_hDlgIcon));
  if (m_bAppWindow) {
    ModifyStyleEx(0, WS_EX_APPWINDOW);
    ModifyStyle(0, WS_SYSMENU);
  } else {
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  }
  ModifyClassStyle(0, CS_DROPSHADOW);
  if (platform::ui::GetForegroundWindow() != GetSafeHwnd()) {
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus();
  }
  return TRUE;
}

BOOL CZvBaseDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
    Window* focus = Window::GetFocus();
    if (focus && focus->GetDlgCtrlID() != 0) {
      PostMessage(WM_COMMAND, static_cast<WPARAM>(focus->GetDlgCtrlID()),
                  reinterpret_cast<LPARAM>(GetSafeHwnd()));
      return TRUE;
    }
  }
  return Dialog::PreTranslateMessage(pMsg);
}

void CZvBaseDlg::ForceForeground() {
  // There is no input queue to attach here: asking the desktop directly is the whole job.
  SetForegroundWindow();
  BringWindowToTop();
  SetFocus();
}

void CZvBaseDlg::OnDrawDialog(DC*) {}

BOOL CZvBaseDlg::PaintMinimisedIcon(DC& dc, const Icon& icon) {
  if (!IsIconic()) return FALSE;
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
  const int cxIcon = platform::ui::GetSystemMetrics(SM_CXICON);
  const int cyIcon = platform::ui::GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(&client);
  dc.DrawIcon((client.Width() - cxIcon + 1) / 2, (client.Height() - cyIcon + 1) / 2, icon);
  return TRUE;
}

const Brush* CZvBaseDlg::OnCtlColor(DC* pDC, Window* pWnd, UINT nCtlColor) {
  const Brush* brush = Dialog::OnCtlColor(pDC, pWnd, nCtlColor);
  if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_BTN || nCtlColor == CTLCOLOR_STATIC) {
    return &Brush::White();
  }
  return brush;
}

void CZvBaseDlg::OnPaint(DC& dc) {
  OnDrawDialog(&dc);
  Dialog::OnPaint(dc);
}

void CZvBaseDlg::OnLButtonDown(UINT nFlags, POINT point) {
  if (InTitleStrip(point)) {
    PostMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
                MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    return;
  }
  Dialog::OnLButtonDown(nFlags, point);
}

LRESULT CZvBaseDlg::OnNcHitTest(POINT point) {
  LRESULT hit = Dialog::OnNcHitTest(point);
  if (hit == HTCLIENT) {
    ScreenToClient(&point);
    if (InTitleStrip(point)) return HTCAPTION;
  }
  return hit;
}

BOOL CZvBaseDlg::OnEraseBkgnd(DC*) { return FALSE; }

void CZvBaseDlg::DrawBackground(DC* pDC, UINT bitmapId) {
  if (!pDC) return;
  RECT client;
  GetClientRect(&client);
  {
    Bitmap background = Bitmap::Load(bitmapId);
    MemoryDC memory(*pDC);
    memory.SelectBitmap(&background);
    pDC->BitBlt(0, 0, client.Width(), client.Height(), memory, 0, 0);
    memory.SelectBitmap(nullptr);
  }
  DrawTitleBar(pDC);
}

void CZvBaseDlg::DrawTitleBar(DC* pDC) {
  if (!pDC) return;
  if (!m_hLogo.IsNull()) {
    MemoryDC logo(*pDC);
    logo.SelectBitmap(&m_hLogo);
    pDC->BitBlt(10, 9, kLogoWidth, kLogoHeight, logo, 0, 0);
    logo.SelectBitmap(nullptr);
  }
  if (m_strCaption.empty()) return;

  FontPresenceCache& fonts = BaseDialogFonts();
  LPCWSTR regularFace = fonts.IsMeiryoInstalled()           ? FACE_MEIRYO
                        : fonts.IsJapaneseMeiryoInstalled() ? FACE_MEIRYO_JP
                                                            : FACE_MS_PGOTHIC;
  LPCWSTR boldFace = fonts.IsMeiryoInstalled()           ? FACE_MEIRYO_BOLD
                     : fonts.IsJapaneseMeiryoInstalled() ? FACE_MEIRYO_JP_BOLD
                                                         : FACE_MS_PGOTHIC;
  Font regular = CreateInterfaceFont(m_nTitleFontSize, regularFace, *pDC, true, false);
  Font bold = CreateInterfaceFont(m_nTitleFontSize, boldFace, *pDC, true, false);
  pDC->SetTextColor(kTitleColour);
  pDC->SetBkMode(TRANSPARENT);
  int y = (fonts.IsMeiryoInstalled() || fonts.IsMeiryoUIInstalled()) ? 7 : 10;
  const Font* previous = pDC->SelectFont(&regular);
  pDC->TextOut(111, y, L" -");
  pDC->SelectFont(&bold);
  pDC->TextOut(125, y, m_strCaption);
  pDC->SelectFont(previous);
}

void CZvBaseDlg::DrawTextWithFont(LPCWSTR face, LPCWSTR text, DC* pDC, int x, int y, int size,
                                  const RECT* rect) {
  if (!pDC) return;
  LPCWSTR resolved = BaseDialogFonts().SubstituteMeiryo(face ? face : L"");
  int pixels = std::wstring_view(resolved).find(L"MS P") != std::wstring_view::npos ? size + 1 : size;
  Font font = CreateInterfaceFont(pixels, resolved, *pDC, true, false);
  const Font* previous = pDC->SelectFont(&font);
  pDC->SetTextColor(kTextColour);
  pDC->SetBkMode(TRANSPARENT);
  if (rect) {
    RECT wrapped = *rect;
    wrapped.left -= 2;
    pDC->DrawText(text ? text : L"", wrapped, DT_WORDBREAK);
  } else {
    pDC->TextOut(x - 1, y, text ? text : L"");
  }
  pDC->SelectFont(previous);
}

void CZvBaseDlg::DrawInputFrame(DC* pDC, int y1, int y2) {
  if (!pDC) return;
  const Pen* previous = pDC->SelectPen(&m_penFrame);
  pDC->MoveTo(180, y1);
  pDC->LineTo(350, y1);
  pDC->LineTo(350, y2);
  pDC->LineTo(180, y2);
  pDC->LineTo(180, y1);
  pDC->SelectPen(previous);
}
