// The skinned push button: painted from bitmap pieces (a left piece, a middle tile repeated
// across the width and a right cap), one set per visual state, with its caption centred in the
// interface font. It tracks the mouse for its hover and pressed looks.
#pragma once

#include "platform/ui/ui.h"

class CButtonEx : public platform::ui::Button {
 public:
  // Indexes of the skin sets.
  enum Skin { SKIN_NORMAL = 0, SKIN_HOVER = 1, SKIN_DISABLED = 2, SKIN_FOCUS = 3, SKIN_PRESSED = 4 };
  // Values of m_nState.
  enum State { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_DISABLED = 2, STATE_PRESSED = 4 };

  CButtonEx();
  ~CButtonEx() override;

  // Sets the caption style and creates the window (a plain push button until a skin is loaded).
  void Init(LPCWSTR face, COLORREF textColour, LPCWSTR caption, const RECT& rect,
            platform::ui::Window* parent, UINT id);
  // Loads one skin set from bitmap resources (each piece its own picture) and makes the button
  // owner-drawn.
  void LoadSkinSet(int set, UINT leftId, UINT middleId, UINT rightId);
  // The two skins of the program: filled (146/147/148) and outlined (154-156, 153/157/158,
  // 152/159/160), each as its normal, hover and pressed sets.
  void LoadFilledSkin();
  void LoadOutlinedSkin();

  // Draws one skin set into `dc`; FALSE when nothing was drawn.
  BOOL DrawSkin(platform::ui::Bitmap* left, CButtonEx* button, platform::ui::DC* dc,
                platform::ui::Bitmap* middle, platform::ui::Bitmap* right);
  void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

  platform::ui::Bitmap m_bmpLeft[5];
  platform::ui::Bitmap m_bmpMiddle[5];
  platform::ui::Bitmap m_bmpRight[5];
  int m_nState = STATE_NORMAL;
  platform::ui::Font m_font;
  BOOL m_bTracking = FALSE;
  COLORREF m_crText = 0;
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
  BOOL DrawSet(int set, platform::ui::DC* dc);
  void Repaint() { InvalidateRect(nullptr, FALSE); }
};

// Alignment names, compared without regard to case: "left", "right", anything else centres.
UINT CaptionAlignment(LPCWSTR align);
