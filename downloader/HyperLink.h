// A push button that looks like a text link: coloured, underlined text on a flat background, a
// hand pointer while the mouse is over it, and a disabled look in which it ignores the mouse.
#pragma once

#include "platform/ui/ui.h"

inline constexpr UINT IDC_HYPERLINK = 1792;

class CHyperLink : public platform::ui::Button {
 public:
  CHyperLink();
  ~CHyperLink() override;

  // Sets the link's look and creates its window (control id 1792, empty caption).
  void CreateLink(LPCWSTR face, platform::ui::Window* parent, const RECT& rect);
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  int m_nState = 0;  // 0 normal, 1 hover, 2 disabled (the mouse is ignored), 4 pressed
  platform::ui::Font m_font;
  BOOL m_bTracking = FALSE;
  COLORREF m_crNormal = 0;
  COLORREF m_crHover = 0;
  COLORREF m_crFocus = 0;
  COLORREF m_crSelected = 0;
  COLORREF m_crBack = 0;
  BOOL m_bUnderline = TRUE;
  LPCWSTR m_pszFace = L"";
  int m_nTextSize = 0;
  LPCWSTR m_pszAlign = L"";

 protected:
  void OnMouseMove(UINT nFlags, POINT point) override;
  void OnLButtonDown(UINT nFlags, POINT point) override;
  void OnLButtonDblClk(UINT nFlags, POINT point) override;
  BOOL OnEraseBkgnd(platform::ui::DC* pDC) override;
  void OnKillFocus(platform::ui::Window* pNewWnd) override;
  void OnLButtonUp(UINT nFlags, POINT point) override;
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;

 private:
  void Repaint() { InvalidateRect(nullptr, FALSE); }
};
