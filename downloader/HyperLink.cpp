#include "downloader/HyperLink.h"

#include "downloader/ButtonEx.h"
#include "downloader/InterfaceFont.h"

using platform::ui::Bitmap;
using platform::ui::Brush;
using platform::ui::CursorShape;
using platform::ui::DC;
using platform::ui::Font;
using platform::ui::MemoryDC;
using platform::ui::Pen;

namespace {
constexpr COLORREF kLinkColour = 0xB97D19;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kDisabledText = 0x808080;
constexpr DWORD kLinkStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_OWNERDRAW;  // 0x5003000B
}  // namespace

CHyperLink::CHyperLink() : m_font(Font::DefaultGui()) {}

CHyperLink::~CHyperLink() = default;

void CHyperLink::CreateLink(LPCWSTR face, platform::ui::Window* parent, const RECT& rect) {
  m_pszFace = face ? face : L"";
  m_crNormal = m_crHover = m_crFocus = m_crSelected = kLinkColour;
  m_crBack = kWhite;
  m_nTextSize = 12;
  m_pszAlign = L"left";
  Create(L"", kLinkStyle, rect, parent, IDC_HYPERLINK);
}

void CHyperLink::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  if (!lpDIS || !lpDIS->hDC) return;
  DC& itemDC = *lpDIS->hDC;
  const RECT item = lpDIS->rcItem;
  Bitmap canvas = Bitmap::Create(item.Width(), item.Height());
  MemoryDC mem(itemDC);
  mem.SelectBitmap(&canvas);
  RECT client;
  GetClientRect(&client);
  mem.FillRect(client, Brush(m_crBack));

  const UINT state = lpDIS->itemState;
  const UINT action = lpDIS->itemAction;
  COLORREF colour = m_crNormal;
  BOOL entire = FALSE;
  if ((state & ODS_DEFAULT) || (action & ODA_DRAWENTIRE)) {
    entire = TRUE;
    if (m_nState == 1) colour = m_crHover;
  }
  if ((state & ODS_FOCUS) || (action & ODA_FOCUS)) {
    entire = TRUE;
    colour = m_nState == 1 ? m_crHover : m_crFocus;
  }
  // Only the pressed state shows the pressed colour: a release is a select draw too.
  if (state & ODS_SELECTED) colour = entire ? m_crSelected : m_crHover;
  if (state & ODS_DISABLED) colour = kDisabledText;

  if (m_pszFace && *m_pszFace) {
    m_font = CreateInterfaceFont(m_nTextSize, m_pszFace, itemDC, true, m_bUnderline != FALSE);
  }
  mem.SetBkMode(TRANSPARENT);
  const Font* previous = mem.SelectFont(&m_font);
  mem.SetTextColor(colour);
  mem.DrawText(GetWindowText(), item, DT_SINGLELINE | CaptionAlignment(m_pszAlign));
  mem.SelectFont(previous);

  if (state & ODS_FOCUS) {
    Pen dotted(PS_GEOMETRIC | PS_DOT, 1, 0x000000);
    const Pen* oldPen = mem.SelectPen(&dotted);
    const Brush* oldBrush = mem.SelectBrush(&Brush::Hollow());
    mem.Rectangle(item.left, item.top, item.right, item.bottom);
    mem.SelectBrush(oldBrush);
    mem.SelectPen(oldPen);
  }
  itemDC.BitBlt(0, 0, item.Width(), item.Height(), mem, 0, 0);
  mem.SelectBitmap(nullptr);
}

void CHyperLink::OnMouseMove(UINT nFlags, POINT point) {
  if (m_nState != 2) {
    if (!m_bTracking) {
      TrackMouseLeave();
      m_bTracking = TRUE;
      SetCursor(CursorShape::Hand);
      Repaint();
    }
    if (m_nState != 1) {
      m_nState = 1;
      Repaint();
    }
  }
  Button::OnMouseMove(nFlags, point);
}

LRESULT CHyperLink::OnMouseLeave(WPARAM wParam, LPARAM lParam) {
  m_bTracking = FALSE;
  m_nState = 0;
  Repaint();
  SetCursor(CursorShape::Arrow);
  return Button::OnMouseLeave(wParam, lParam);
}

void CHyperLink::OnLButtonDown(UINT nFlags, POINT point) {
  if (m_nState == 2) return;
  m_nState = 4;
  Repaint();
  Button::OnLButtonDown(nFlags, point);
}

void CHyperLink::OnLButtonUp(UINT nFlags, POINT point) {
  m_nState = 0;
  Repaint();
  Button::OnLButtonUp(nFlags, point);
}

void CHyperLink::OnLButtonDblClk(UINT nFlags, POINT point) {
  if (m_nState == 2) return;
  Button::OnLButtonDblClk(nFlags, point);
}

void CHyperLink::OnKillFocus(platform::ui::Window* pNewWnd) {
  InvalidateRect(nullptr, TRUE);
  Button::OnKillFocus(pNewWnd);
}

BOOL CHyperLink::OnEraseBkgnd(DC*) { return TRUE; }
