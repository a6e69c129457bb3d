#include "downloader/ButtonEx.h"

#include <string>

#include "downloader/InterfaceFont.h"
#include "platform/text/text.h"
#include "res/resource_ids.h"

using platform::ui::Bitmap;
using platform::ui::DC;
using platform::ui::Font;
using platform::ui::MemoryDC;

namespace {
constexpr COLORREF kDisabledText = 0x808080;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP;  // 0x50030000

bool SameIgnoringCase(LPCWSTR a, LPCWSTR b) {
  return a && b && platform::EqualsIgnoringCase(a, b);
}
}  // namespace

UINT CaptionAlignment(LPCWSTR align) {
  if (SameIgnoringCase(align, L"left")) return DT_LEFT;
  if (SameIgnoringCase(align, L"right")) return DT_RIGHT;
  return DT_CENTER;
}

CButtonEx::CButtonEx() : m_font(Font::DefaultGui()) {}

CButtonEx::~CButtonEx() = default;

void CButtonEx::Init(LPCWSTR face, COLORREF textColour, LPCWSTR caption, const RECT& rect,
                     platform::ui::Window* parent, UINT id) {
  m_pszFace = face ? face : L"";
  m_crText = textColour;
  m_nTextSize = 12;
  m_pszAlign = L"center";
  m_pszFace = ButtonFonts().SubstituteMeiryo(m_pszFace);
  std::wstring_view resolved(m_pszFace);
  if (resolved == FACE_MS_PGOTHIC || resolved == FACE_MS_PGOTHIC_JP) m_nTextSize = 13;
  Create(caption ? caption : L"", kButtonStyle, rect, parent, id);
}

void CButtonEx::LoadSkinSet(int set, UINT leftId, UINT middleId, UINT rightId) {
  if (set < 0 || set > SKIN_PRESSED) return;
  Bitmap left = Bitmap::Load(leftId);
  Bitmap middle = Bitmap::Load(middleId);
  Bitmap right = Bitmap::Load(rightId);
  ModifyStyle(0, BS_OWNERDRAW);
  m_bmpLeft[set] = std::move(left);
  m_bmpMiddle[set] = std::move(middle);
  m_bmpRight[set] = std::move(right);
}

void CButtonEx::LoadFilledSkin() {
  LoadSkinSet(SKIN_NORMAL, IDB_BUTTON_FILLED, IDB_BUTTON_FILLED, IDB_BUTTON_FILLED);
  LoadSkinSet(SKIN_HOVER, IDB_BUTTON_FILLED_HOVER, IDB_BUTTON_FILLED_HOVER, IDB_BUTTON_FILLED_HOVER);
  LoadSkinSet(SKIN_PRESSED, IDB_BUTTON_FILLED_DOWN, IDB_BUTTON_FILLED_DOWN, IDB_BUTTON_FILLED_DOWN);
}

void CButtonEx::LoadOutlinedSkin() {
  LoadSkinSet(SKIN_NORMAL, IDB_OUTLINE_LEFT, IDB_OUTLINE_MIDDLE, IDB_OUTLINE_RIGHT);
  LoadSkinSet(SKIN_HOVER, IDB_OUTLINE_HOVER_LEFT, IDB_OUTLINE_HOVER_MIDDLE, IDB_OUTLINE_HOVER_RIGHT);
  LoadSkinSet(SKIN_PRESSED, IDB_OUTLINE_DOWN_LEFT, IDB_OUTLINE_DOWN_MIDDLE, IDB_OUTLINE_DOWN_RIGHT);
}

BOOL CButtonEx::DrawSkin(Bitmap* left, CButtonEx* button, DC* dc, Bitmap* middle, Bitmap* right) {
  if (!left || !dc || !button || left->IsNull()) return FALSE;
  RECT client;
  button->GetClientRect(&client);
  const int w = client.Width();
  const int h = client.Height();
  MemoryDC pieces(*dc);
  pieces.SelectBitmap(left);
  dc->BitBlt(0, 0, w, h, pieces, 0, 0);
  const int capWidth = (right && !right->IsNull()) ? right->Width() : 0;
  if (capWidth > 0) {
    pieces.SelectBitmap(right);
    dc->BitBlt(w - capWidth, 0, capWidth, h, pieces, 0, 0);
  }
  // The tiles go on after the cap, so the last one may cover the cap's first columns.
  if (middle && !middle->IsNull() && middle->Width() > 0) {
    pieces.SelectBitmap(middle);
    for (int x = left->Width(); x < w - capWidth; x += middle->Width()) {
      dc->BitBlt(x, 0, middle->Width(), h, pieces, 0, 0);
    }
  }
  pieces.SelectBitmap(nullptr);
  return TRUE;
}

BOOL CButtonEx::DrawSet(int set, DC* dc) {
  return DrawSkin(&m_bmpLeft[set], this, dc, &m_bmpMiddle[set], &m_bmpRight[set]);
}

void CButtonEx::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  if (!lpDIS || !lpDIS->hDC) return;
  DC& itemDC = *lpDIS->hDC;
  const RECT item = lpDIS->rcItem;
  Bitmap canvas = Bitmap::Create(item.Width(), item.Height());
  MemoryDC mem(itemDC);
  mem.SelectBitmap(&canvas);

  COLORREF colour = m_crText;
  const UINT state = lpDIS->itemState;
  const UINT action = lpDIS->itemAction;
  BOOL painted = FALSE;
  if ((state & ODS_DEFAULT) || (action & ODA_DRAWENTIRE)) {
    painted = DrawSet(m_nState == STATE_HOVER ? SKIN_HOVER : SKIN_NORMAL, &mem);
  }
  if ((state & ODS_FOCUS) || (action & ODA_FOCUS)) {
    painted = DrawSet(m_nState == STATE_HOVER ? SKIN_HOVER : SKIN_FOCUS, &mem);
  }
  // A select draw also comes on release (ODA_SELECT without ODS_SELECTED): only the pressed
  // state shows the pressed look, or a button released by the space key would keep it.
  if (state & ODS_SELECTED) {
    painted = DrawSet(SKIN_PRESSED, &mem);
    if (!painted) painted = DrawSet(SKIN_HOVER, &mem);
  }
  if (state & ODS_DISABLED) {
    painted = DrawSet(SKIN_DISABLED, &mem);
    colour = kDisabledText;
  }
  if (!painted) DrawSet(SKIN_NORMAL, &mem);

  if (m_pszFace && *m_pszFace) {
    m_font = CreateInterfaceFont(m_nTextSize, m_pszFace, itemDC, false, false);
  }

  mem.SetBkMode(TRANSPARENT);
  const Font* previous = mem.SelectFont(&m_font);
  mem.SetTextColor(colour);
  RECT text = item;
  UINT align = CaptionAlignment(m_pszAlign);
  if (align == DT_LEFT) text.left += 10;
  if (align == DT_RIGHT) text.right -= 20;
  mem.DrawText(GetWindowText(), text, DT_SINGLELINE | DT_VCENTER | align);
  mem.SelectFont(previous);

  if (state & ODS_FOCUS) {
    mem.DrawFocusRect(RECT{item.left + 2, item.top + 2, item.right - 2, item.bottom - 2});
  }
  itemDC.BitBlt(0, 0, item.Width(), item.Height(), mem, 0, 0);
  mem.SelectBitmap(nullptr);
}

void CButtonEx::OnMouseMove(UINT nFlags, POINT point) {
  if (m_nState != STATE_DISABLED) {
    if (!m_bTracking) {
      TrackMouseLeave();
      m_bTracking = TRUE;
      Repaint();
    }
    if (m_nState != STATE_HOVER) {
      m_nState = STATE_HOVER;
      Repaint();
    }
  }
  Button::OnMouseMove(nFlags, point);
}

LRESULT CButtonEx::OnMouseLeave(WPARAM, LPARAM) {
  m_bTracking = FALSE;
  m_nState = STATE_NORMAL;
  Repaint();
  return 0;
}

void CButtonEx::OnLButtonDown(UINT nFlags, POINT point) {
  if (m_nState == STATE_DISABLED) return;  // no press, no click
  m_nState = STATE_PRESSED;
  Repaint();
  Button::OnLButtonDown(nFlags, point);
}

void CButtonEx::OnLButtonUp(UINT nFlags, POINT point) {
  m_nState = STATE_NORMAL;
  Repaint();
  Button::OnLButtonUp(nFlags, point);
}

void CButtonEx::OnLButtonDblClk(UINT nFlags, POINT point) {
  if (m_nState == STATE_DISABLED) return;
  Button::OnLButtonDblClk(nFlags, point);
}

void CButtonEx::OnKillFocus(platform::ui::Window* pNewWnd) {
  InvalidateRect(nullptr, TRUE);
  Button::OnKillFocus(pNewWnd);
}

BOOL CButtonEx::OnEraseBkgnd(DC*) { return TRUE; }
