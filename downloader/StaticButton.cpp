#include "downloader/StaticButton.h"

CStaticButton::CStaticButton() = default;
CStaticButton::~CStaticButton() = default;

void CStaticButton::Notify(WORD code) {
  if (platform::ui::Window* parent = GetParent()) {
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), code),
                        reinterpret_cast<LPARAM>(GetSafeHwnd()));
  }
}

void CStaticButton::OnLButtonDown(UINT nFlags, POINT point) {
  Notify(static_cast<WORD>(WM_LBUTTONDOWN));
  Window::OnLButtonDown(nFlags, point);
}

void CStaticButton::OnLButtonUp(UINT nFlags, POINT point) {
  Notify(static_cast<WORD>(WM_LBUTTONUP));
  Window::OnLButtonUp(nFlags, point);
}
