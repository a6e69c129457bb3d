// The default behaviour of the window kinds: what a window does with a message that its own
// handler passes on. Push buttons press, capture and click; progress bars keep their range and
// position; every window erases, answers hit tests and can be moved by its caption.
#include <QApplication>
#include <QWindow>

#include <algorithm>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {

namespace {

void NotifyClicked(Window* button) {
  Window* parent = button->GetParent();
  if (!parent) return;
  WindowAccess::Dispatch(parent, WM_COMMAND,
                         MAKEWPARAM(static_cast<WORD>(button->GetDlgCtrlID()), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button->GetSafeHwnd()));
}

void StartCaptionMove(Window* window) {
  Window* top = window->GetTopLevel();
  QWidget* w = WidgetOf(top);
  if (!w) return;
  if (QWindow* handle = w->windowHandle(); handle && handle->startSystemMove()) return;
  // Platforms without a system move (offscreen, some X11 setups) move the window themselves
  // while the button stays down.
  Window::Impl& d = *top->impl();
  d.moving = true;
  d.moveStartGlobal = d.lastPressGlobal;
  d.moveStartPos = w->pos();
}

bool IsPushButton(const Window* w) { return w->Kind() == WindowKind::Button; }

void SetPushed(Window::Impl& d, bool pushed) {
  if (d.pushed == pushed) return;
  d.pushed = pushed;
  RepaintPart(d, ODA_SELECT);
}

// A plain push button taking or giving up the focus takes over or gives back the default look.
void RepaintDefIdButton(Window* focusChanged) {
  auto* dialog = dynamic_cast<Dialog*>(focusChanged->GetTopLevel());
  if (!dialog || !IsPlainPushButton(focusChanged)) return;
  Window* button = dialog->GetDlgItem(static_cast<int>(dialog->GetDefID()));
  if (button && button != focusChanged) RepaintWhole(*button->impl());
}

}  // namespace

LRESULT Window::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  Impl& d = *m_impl;
  QWidget* w = d.widget;
  switch (message) {
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND: {  // a minimised window's icon background: erased the same way
      auto* dc = reinterpret_cast<DC*>(wParam);
      if (!dc || !w || m_kind == WindowKind::Edit) return 0;
      COLORREF background = m_kind == WindowKind::Dialog ? RGB(240, 240, 240) : RGB(255, 255, 255);
      if (d.parent && (d.style & WS_CHILD)) {
        UINT kind = IsPushButton(this) ? CTLCOLOR_BTN : CTLCOLOR_STATIC;
        if (const Brush* b = WindowAccess::CtlColor(d.parent, dc, this, kind)) background = b->Color();
      }
      dc->FillSolidRect(RECT{0, 0, w->width(), w->height()}, background);
      return 1;
    }
    case WM_PAINT: {
      auto* dc = reinterpret_cast<DC*>(wParam);
      if (!dc) return 0;
      if (m_kind == WindowKind::Button) PaintButton(this, *dc);
      if (m_kind == WindowKind::ProgressBar) PaintProgress(this, *dc);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (IsPushButton(this) && w) {
        w->setFocus(Qt::MouseFocusReason);
        d.mouseHeld = true;
        SetPushed(d, true);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (IsPushButton(this) && d.mouseHeld && w) {
        SetPushed(d, w->rect().contains(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))));
      }
      return 0;
    case WM_LBUTTONUP:
      if (IsPushButton(this) && d.mouseHeld) {
        d.mouseHeld = false;
        bool click = d.pushed;
        SetPushed(d, false);
        if (click) NotifyClicked(this);
      }
      return 0;
    case WM_KEYDOWN:
      if (IsPushButton(this) && wParam == VK_SPACE && !d.spaceHeld) {
        d.spaceHeld = true;
        SetPushed(d, true);
      }
      return 0;
    case WM_KEYUP:
      if (IsPushButton(this) && wParam == VK_SPACE && d.spaceHeld) {
        d.spaceHeld = false;
        SetPushed(d, false);
        NotifyClicked(this);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (IsPushButton(this)) {
        if (message == WM_KILLFOCUS) {
          d.spaceHeld = false;
          if (!d.mouseHeld) SetPushed(d, false);
        }
        RepaintPart(d, ODA_FOCUS);
        RepaintDefIdButton(this);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4) WindowAccess::Dispatch(GetTopLevel(), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return WindowProc(WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      // Safe inside the widget's own event handler: the widget itself goes once that returns.
      DestroyWindow();
      return 0;
    case WM_NCHITTEST: {
      if (!w) return HTNOWHERE;
      QPoint c = w->mapFromGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return w->rect().contains(c) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN:
      if (static_cast<LRESULT>(wParam) == HTCAPTION) StartCaptionMove(this);
      return 0;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      d.text = text ? text : L"";
      if (auto* edit = dynamic_cast<EditWidget*>(w)) edit->setText(ToQString(d.text));
      if (w && w->isWindow()) w->setWindowTitle(ToQString(d.text));
      RepaintWhole(d);
      return TRUE;
    }
    case WM_SETICON: {
      if (const auto* icon = reinterpret_cast<const Icon*>(lParam)) SetIcon(*icon, wParam == ICON_BIG);
      return 0;
    }
    default:
      break;
  }
  if (m_kind == WindowKind::ProgressBar) {
    switch (message) {
      case PBM_SETRANGE:
      case PBM_SETRANGE32: {
        LRESULT previous = MAKELPARAM(static_cast<WORD>(d.low), static_cast<WORD>(d.high));
        if (message == PBM_SETRANGE) {
          d.low = LOWORD(static_cast<std::uintptr_t>(lParam));
          d.high = HIWORD(static_cast<std::uintptr_t>(lParam));
        } else {
          d.low = static_cast<int>(wParam);
          d.high = static_cast<int>(lParam);
        }
        d.pos = std::clamp(d.pos, std::min(d.low, d.high), std::max(d.low, d.high));
        if (w) w->update();
        return previous;
      }
      case PBM_SETPOS: {
        int previous = d.pos;
        const int width = w ? ProgressInnerWidth(d, w->width()) : 0;
        const int filledBefore = ProgressFilledWidth(d, width);
        d.pos = std::clamp(static_cast<int>(wParam), std::min(d.low, d.high), std::max(d.low, d.high));
        // A download moves the position far more often than the bar grows by a pixel.
        if (w && ProgressFilledWidth(d, width) != filledBefore) w->update();
        return previous;
      }
      case PBM_GETPOS:
        return d.pos;
      default:
        break;
    }
  }
  return 0;
}

void PaintButton(Window* window, DC& dc) {
  auto* button = dynamic_cast<Button*>(window);
  RECT rc;
  window->GetClientRect(&rc);
  if (button && (window->GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
    Window::Impl& d = *window->impl();
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(window->GetDlgCtrlID());
    item.itemAction = (d.repaintWhole || d.changedParts == 0) ? ODA_DRAWENTIRE : d.changedParts;
    d.repaintWhole = false;
    d.changedParts = 0;
    item.itemState = button->GetItemState();
    item.hwndItem = window->GetSafeHwnd();
    item.hDC = &dc;
    item.rcItem = rc;
    button->DrawItem(&item);
    return;
  }
  // A plain push button: a light face with a grey edge, darker while pushed.
  UINT state = button ? button->GetItemState() : 0;
  dc.FillSolidRect(rc, (state & ODS_SELECTED) ? RGB(204, 228, 247) : RGB(225, 225, 225));
  Pen edge(PS_SOLID, 1, (state & (ODS_FOCUS | ODS_DEFAULT)) ? RGB(0, 120, 215) : RGB(173, 173, 173));
  const Pen* oldPen = dc.SelectPen(&edge);
  const Brush* oldBrush = dc.SelectBrush(&Brush::Hollow());
  dc.Rectangle(rc.left, rc.top, rc.right, rc.bottom);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor((state & ODS_DISABLED) ? RGB(160, 160, 160) : RGB(0, 0, 0));
  dc.DrawText(window->GetWindowText(), rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

int ProgressInnerWidth(const Window::Impl& d, int width) {
  return (d.style & WS_BORDER) ? width - 2 : width;
}

int ProgressFilledWidth(const Window::Impl& d, int innerWidth) {
  const long long span = static_cast<long long>(d.high) - d.low;
  if (span <= 0 || innerWidth <= 0) return 0;
  return static_cast<int>((static_cast<long long>(d.pos) - d.low) * innerWidth / span);
}

void PaintProgress(Window* window, DC& dc) {
  const Window::Impl& d = *window->impl();
  RECT rc;
  window->GetClientRect(&rc);
  dc.FillSolidRect(rc, RGB(230, 230, 230));
  RECT inner = rc;
  if (d.style & WS_BORDER) {
    Pen edge(PS_SOLID, 1, RGB(188, 188, 188));
    const Pen* oldPen = dc.SelectPen(&edge);
    const Brush* oldBrush = dc.SelectBrush(&Brush::Hollow());
    dc.Rectangle(rc.left, rc.top, rc.right, rc.bottom);
    dc.SelectBrush(oldBrush);
    dc.SelectPen(oldPen);
    inner = RECT{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  }
  const int filled = ProgressFilledWidth(d, inner.right - inner.left);
  if (filled > 0) {
    dc.FillSolidRect(RECT{inner.left, inner.top, inner.left + filled, inner.bottom}, RGB(6, 176, 37));
  }
}

// ---- Button, Edit, ProgressBar -------------------------------------------------------------

BOOL Button::Create(std::wstring_view caption, DWORD style, const RECT& rect, Window* parent, UINT id) {
  return CreateWindowOf(WindowKind::Button, caption, style | WS_CHILD, 0, rect, parent, id);
}

void Button::DrawItem(LPDRAWITEMSTRUCT) {}

UINT Button::GetItemState() const {
  UINT state = 0;
  RunOnUiThread([&] {
    const Impl& d = *impl();
    QWidget* w = d.widget;
    if (d.pushed) state |= ODS_SELECTED;
    if (w && w->window()->focusWidget() == w) state |= ODS_FOCUS;
    if (d.style & WS_DISABLED) state |= ODS_DISABLED;
    if (auto* dialog = dynamic_cast<const Dialog*>(GetTopLevel()); dialog && DefaultPushButton(*dialog) == this) {
      state |= ODS_DEFAULT;
    }
  });
  return state;
}

BOOL Edit::Create(DWORD style, const RECT& rect, Window* parent, UINT id) {
  if (!CreateWindowOf(WindowKind::Edit, L"", style | WS_CHILD, 0, rect, parent, id)) return FALSE;
  if (style & ES_PASSWORD) SetPasswordChar(L'*');
  return TRUE;
}

void Edit::SetLimitText(UINT limit) {
  RunOnUiThread([&] {
    if (auto* e = dynamic_cast<EditWidget*>(impl()->widget.data())) {
      e->setMaxLength(limit == 0 ? 32767 : static_cast<int>(std::min<UINT>(limit, 32767)));
    }
  });
}

UINT Edit::GetLimitText() const {
  UINT limit = 0;
  RunOnUiThread([&] {
    if (auto* e = dynamic_cast<EditWidget*>(impl()->widget.data())) limit = static_cast<UINT>(e->maxLength());
  });
  return limit;
}

void Edit::SetPasswordChar(wchar_t ch) {
  RunOnUiThread([&] {
    auto* e = dynamic_cast<EditWidget*>(impl()->widget.data());
    if (!e) return;
    if (ch == 0) {
      e->setEchoMode(QLineEdit::Normal);
      return;
    }
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(static_cast<int>(ch)));
  });
}

BOOL ProgressBar::Create(DWORD style, const RECT& rect, Window* parent, UINT id) {
  return CreateWindowOf(WindowKind::ProgressBar, L"", style | WS_CHILD, 0, rect, parent, id);
}

void ProgressBar::SetRange32(int low, int high) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

int ProgressBar::SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos), 0)); }

int ProgressBar::GetPos() const { return const_cast<ProgressBar*>(this)->SendMessage(PBM_GETPOS, 0, 0); }

void ProgressBar::GetRange(int* low, int* high) const {
  RunOnUiThread([&] {
    if (low) *low = impl()->low;
    if (high) *high = impl()->high;
  });
}

}  // namespace platform::ui
