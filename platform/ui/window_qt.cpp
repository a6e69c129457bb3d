// Windows over QWidget: the handle table, the widgets that turn Qt's events into messages, and
// the operations and default behaviour every window shares.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {

// ---- handles -------------------------------------------------------------------------------

namespace {
std::mutex g_handlesMutex;
std::unordered_map<HWND, Window*> g_handles;
std::uintptr_t g_nextHandle = 0x10000;
int g_suspended = 0;  // user-interface thread only

LPARAM PointParam(QPoint p) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x())), static_cast<WORD>(static_cast<short>(p.y())));
}
POINT PointOf(LPARAM l) { return POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }

Qt::WindowFlags TopLevelFlags(DWORD exStyle) {
  Qt::WindowFlags f = Qt::Window | Qt::FramelessWindowHint;
  if (exStyle & WS_EX_TOOLWINDOW) f |= Qt::Tool;
  if (exStyle & WS_EX_TOPMOST) f |= Qt::WindowStaysOnTopHint;
  return f;
}

// Carries out `fn` on the user-interface thread and hands back its result (or `fallback`).
template <class R, class F>
R OnUi(R fallback, F fn) {
  R result = fallback;
  RunOnUiThread([&] { result = fn(); });
  return result;
}
template <class F>
void OnUi(F fn) {
  RunOnUiThread([&] { fn(); });
}
}  // namespace

HWND RegisterHandle(Window* w) {
  std::lock_guard lock(g_handlesMutex);
  HWND h = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += 0x10;
  g_handles[h] = w;
  return h;
}

void UnregisterHandle(HWND h) {
  std::lock_guard lock(g_handlesMutex);
  g_handles.erase(h);
}

Window* Window::FromHandle(HWND hwnd) {
  std::lock_guard lock(g_handlesMutex);
  auto it = g_handles.find(hwnd);
  return it == g_handles.end() ? nullptr : it->second;
}

BOOL IsWindow(HWND hwnd) { return hwnd && Window::FromHandle(hwnd) ? TRUE : FALSE; }

DispatchSuspension::DispatchSuspension() { ++g_suspended; }
DispatchSuspension::~DispatchSuspension() { --g_suspended; }
bool DispatchSuspended() { return g_suspended > 0; }

Window* OwnerOf(const QObject* object) {
  if (auto* w = dynamic_cast<const WindowWidget*>(object)) return w->owner;
  if (auto* e = dynamic_cast<const EditWidget*>(object)) return e->owner;
  return nullptr;
}

QWidget* WidgetOf(const Window* window) { return window ? window->impl()->widget.data() : nullptr; }

LRESULT WindowAccess::Dispatch(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!w || DispatchSuspended()) return 0;
  return w->WindowProc(message, wParam, lParam);
}

const Brush* WindowAccess::CtlColor(Window* parent, DC* dc, Window* control, UINT kind) {
  if (!parent || DispatchSuspended()) return nullptr;
  return parent->OnCtlColor(dc, control, kind);
}

void WindowAccess::WidgetGone(Window* w) {
  Window::Impl& d = *w->m_impl;
  if (w->m_hWnd) UnregisterHandle(w->m_hWnd);
  w->m_hWnd = nullptr;
  if (d.parent) {
    auto& siblings = d.parent->m_impl->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
  }
  d.parent = nullptr;
  d.widget = nullptr;
}

// ---- widgets -------------------------------------------------------------------------------

WindowWidget::WindowWidget(Window* o, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner(o) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

WindowWidget::~WindowWidget() {
  if (owner) WindowAccess::WidgetGone(owner);
}

void WindowWidget::paintEvent(QPaintEvent*) {
  if (!owner || DispatchSuspended()) return;
  QPainter painter(this);
  PainterDC dc(&painter);
  // Every paint erases first: the program's windows draw their whole look in the erase handler.
  WindowAccess::Dispatch(owner, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<DC*>(&dc)), 0);
  WindowAccess::Dispatch(owner, WM_PAINT, reinterpret_cast<WPARAM>(static_cast<DC*>(&dc)), 0);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
  if (!owner || e->button() != Qt::LeftButton) return;
  QPoint global = e->globalPosition().toPoint();
  owner->impl()->lastPressGlobal = global;
  // A press where the window reports its caption moves the window instead of clicking.
  if (WindowAccess::Dispatch(owner, WM_NCHITTEST, 0, PointParam(global)) == HTCAPTION) {
    WindowAccess::Dispatch(owner, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), PointParam(global));
    return;
  }
  WindowAccess::Dispatch(owner, WM_LBUTTONDOWN, MK_LBUTTON, PointParam(e->position().toPoint()));
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!owner || e->button() != Qt::LeftButton) return;
  QPoint global = e->globalPosition().toPoint();
  owner->impl()->lastPressGlobal = global;
  if (WindowAccess::Dispatch(owner, WM_NCHITTEST, 0, PointParam(global)) == HTCAPTION) return;
  WindowAccess::Dispatch(owner, WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam(e->position().toPoint()));
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!owner) return;
  Window::Impl& d = *owner->impl();
  if (d.moving) {
    if (e->buttons() & Qt::LeftButton) {
      window()->move(d.moveStartPos + (e->globalPosition().toPoint() - d.moveStartGlobal));
    } else {
      d.moving = false;
    }
    return;
  }
  UINT flags = (e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
  WindowAccess::Dispatch(owner, WM_MOUSEMOVE, flags, PointParam(e->position().toPoint()));
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!owner || e->button() != Qt::LeftButton) return;
  if (owner->impl()->moving) {
    owner->impl()->moving = false;
    return;
  }
  WindowAccess::Dispatch(owner, WM_LBUTTONUP, 0, PointParam(e->position().toPoint()));
}

void WindowWidget::leaveEvent(QEvent*) {
  if (!owner || !owner->impl()->trackLeave) return;
  owner->impl()->trackLeave = false;
  WindowAccess::Dispatch(owner, WM_MOUSELEAVE, 0, 0);
}

namespace {
void SendFocusChange(Window* owner, bool gained) {
  if (!owner) return;
  Window* other = OwnerOf(QApplication::focusWidget());
  HWND h = other && other != owner ? other->GetSafeHwnd() : nullptr;
  WindowAccess::Dispatch(owner, gained ? WM_SETFOCUS : WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
}
}  // namespace

void WindowWidget::focusInEvent(QFocusEvent*) { SendFocusChange(owner, true); }
void WindowWidget::focusOutEvent(QFocusEvent*) { SendFocusChange(owner, false); }

// Showing and resizing paint the window anew, all of it.
void WindowWidget::showEvent(QShowEvent*) {
  if (owner) owner->impl()->repaintWhole = true;
}

void WindowWidget::resizeEvent(QResizeEvent*) {
  if (owner) owner->impl()->repaintWhole = true;
}

void WindowWidget::closeEvent(QCloseEvent* e) {
  // The window ends only through its own handlers (a dialog turns the close into IDCANCEL).
  e->ignore();
  if (owner) WindowAccess::Dispatch(owner, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Keys never travel on to the parent widget: the dialog has seen them already.
void WindowWidget::keyPressEvent(QKeyEvent* e) {
  RouteKey(this, e, true);
  e->accept();
}

void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
  RouteKey(this, e, false);
  e->accept();
}

void EditWidget::keyPressEvent(QKeyEvent* e) {
  if (!RouteKey(this, e, true)) QLineEdit::keyPressEvent(e);
  e->accept();
}

void EditWidget::keyReleaseEvent(QKeyEvent* e) {
  if (!RouteKey(this, e, false)) QLineEdit::keyReleaseEvent(e);
  e->accept();
}

EditWidget::EditWidget(Window* o, QWidget* parent) : QLineEdit(parent), owner(o) {
  setFrame(false);
  setFocusPolicy(Qt::ClickFocus);
}

EditWidget::~EditWidget() {
  if (owner) WindowAccess::WidgetGone(owner);
}

void EditWidget::paintEvent(QPaintEvent* e) {
  if (owner && owner->GetParent()) {
    if (const Brush* b = WindowAccess::CtlColor(owner->GetParent(), nullptr, owner, CTLCOLOR_EDIT)) {
      QPalette pal = palette();
      pal.setColor(QPalette::Base, ToQColor(b->Color()));
      if (pal != palette()) setPalette(pal);
    }
  }
  QLineEdit::paintEvent(e);
}

void EditWidget::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  SendFocusChange(owner, true);
}

void EditWidget::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  SendFocusChange(owner, false);
}

// ---- Window --------------------------------------------------------------------------------

void RepaintWhole(Window::Impl& d) {
  d.repaintWhole = true;
  if (d.widget) d.widget->update();
}

void RepaintPart(Window::Impl& d, UINT action) {
  d.changedParts |= action;
  if (d.widget) d.widget->update();
}

Window::Window() : m_impl(std::make_unique<Impl>()) {}

Window::~Window() {
  if (m_impl->widget) DestroyWindow();
  for (Window* child : m_impl->children) child->m_impl->parent = nullptr;
}

namespace {
void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}  // namespace

void DeleteWidgetLater(QWidget* widget) {
  if (!widget) return;
  widget->deleteLater();
  // Deferred deletions are run by an event loop, and none runs once the application ends: the
  // application flushes them as it goes (registered once, however many widgets wait).
  qRemovePostRoutine(FlushDeferredDeletes);
  qAddPostRoutine(FlushDeferredDeletes);
}

namespace {
OwnedWidget MakeWidget(WindowKind kind, Window* owner, QWidget* parent, Qt::WindowFlags flags) {
  if (kind == WindowKind::Edit) return OwnedWidget(std::make_unique<EditWidget>(owner, parent).release());
  return OwnedWidget(std::make_unique<WindowWidget>(owner, parent, flags).release());
}

// Cuts the windows of `root` and of every widget inside it off their widgets.
void DetachWindows(QWidget* root) {
  auto detach = [](QWidget* w) {
    Window** owner = nullptr;
    if (auto* ww = dynamic_cast<WindowWidget*>(w)) owner = &ww->owner;
    if (auto* ew = dynamic_cast<EditWidget*>(w)) owner = &ew->owner;
    if (!owner || !*owner) return;
    WindowAccess::WidgetGone(*owner);
    *owner = nullptr;
  };
  for (QWidget* w : root->findChildren<QWidget*>()) detach(w);
  detach(root);
}

void RestackChildren(Window::Impl& d) {
  // Qt paints its last child on top; our list starts with the top one.
  for (auto it = d.children.rbegin(); it != d.children.rend(); ++it) {
    if (QWidget* w = WidgetOf(*it)) w->raise();
  }
}
}  // namespace

BOOL Window::CreateWindowOf(WindowKind kind, std::wstring_view text, DWORD style, DWORD exStyle,
                            const RECT& rect, Window* parent, UINT id) {
  std::wstring caption(text);
  return OnUi(FALSE, [&]() -> BOOL {
    if (m_impl->widget) return FALSE;
    QWidget* parentWidget = WidgetOf(parent);
    bool child = (style & WS_CHILD) != 0;
    if (child && !parentWidget) return FALSE;
    OwnedWidget made = MakeWidget(kind, this, parentWidget, child ? Qt::Widget : TopLevelFlags(exStyle));
    QWidget* w = made.get();
    if (parentWidget) {
      made.release();  // the parent widget owns it now
    } else {
      m_impl->ownedWidget = std::move(made);
    }
    m_kind = kind;
    m_impl->widget = w;
    m_impl->style = style;
    m_impl->exStyle = exStyle;
    m_impl->id = id;
    m_impl->text = caption;
    if (parent && child) {
      m_impl->parent = parent;
      parent->m_impl->children.push_back(this);  // new children go to the bottom of the z-order
    } else if (parent) {
      m_impl->parent = parent;
    }
    if (auto* edit = dynamic_cast<EditWidget*>(w)) edit->setText(ToQString(caption));
    if (!child) w->setWindowTitle(ToQString(caption));
    w->setGeometry(rect.left, rect.top, std::max<LONG>(0, rect.right - rect.left),
                   std::max<LONG>(0, rect.bottom - rect.top));
    if (style & WS_DISABLED) w->setEnabled(false);
    m_hWnd = RegisterHandle(this);
    if (child && parent) RestackChildren(*parent->m_impl);
    if (child && (style & WS_VISIBLE)) w->show();
    return TRUE;
  });
}

BOOL Window::CreateChild(std::wstring_view text, DWORD style, const RECT& rect, Window* parent, UINT id) {
  return CreateWindowOf(WindowKind::Plain, text, style | WS_CHILD, 0, rect, parent, id);
}

BOOL Window::DestroyWindow() {
  return OnUi(FALSE, [&]() -> BOOL {
    QWidget* w = m_impl->widget;
    if (!w) return FALSE;
    DispatchSuspension quiet;
    w->hide();
    // The window and the windows inside it are gone at once; their widgets follow later.
    DetachWindows(w);
    if (m_impl->ownedWidget) {
      m_impl->ownedWidget.reset();
    } else {
      DeleteWidgetLater(w);
    }
    return TRUE;
  });
}

void Window::SetWindowText(std::wstring_view text) {
  std::wstring copy(text);
  SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

std::wstring Window::GetWindowText() const {
  return OnUi(std::wstring(), [&] {
    if (auto* edit = dynamic_cast<EditWidget*>(m_impl->widget.data())) return FromQString(edit->text());
    return m_impl->text;
  });
}

BOOL Window::MoveWindow(int x, int y, int width, int height, BOOL) {
  return SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL Window::SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
  return OnUi(FALSE, [&]() -> BOOL {
    QWidget* w = m_impl->widget;
    if (!w) return FALSE;
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) w->resize(std::max(0, cx), std::max(0, cy));
    if (flags & SWP_NOZORDER) return TRUE;
    if (w->isWindow()) {
      if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        bool on = after == HWND_TOPMOST;
        m_impl->exStyle = on ? (m_impl->exStyle | WS_EX_TOPMOST) : (m_impl->exStyle & ~WS_EX_TOPMOST);
        // Best effort: the desktop decides whether a window really stays above the others.
        if (QWindow* handle = w->windowHandle()) {
          handle->setFlag(Qt::WindowStaysOnTopHint, on);
        } else {
          w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
        }
      }
      if (after != HWND_BOTTOM && after != HWND_NOTOPMOST) w->raise();
      return TRUE;
    }
    Window* parent = m_impl->parent;
    if (!parent) return TRUE;
    auto& list = parent->m_impl->children;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      list.insert(list.begin(), this);
    } else if (after == HWND_BOTTOM) {
      list.push_back(this);
    } else {
      Window* sibling = FromHandle(after);
      auto it = std::find(list.begin(), list.end(), sibling);
      list.insert(it == list.end() ? list.end() : it + 1, this);
    }
    RestackChildren(*parent->m_impl);
    return TRUE;
  });
}

BOOL Window::ShowWindow(int command) {
  return OnUi(FALSE, [&]() -> BOOL {
    QWidget* w = m_impl->widget;
    if (!w) return FALSE;
    BOOL was = w->isVisible() ? TRUE : FALSE;
    if (command == SW_HIDE) {
      w->hide();
      m_impl->style &= ~WS_VISIBLE;
    } else {
      w->show();
      m_impl->style |= WS_VISIBLE;
      if (w->isWindow()) {
        w->raise();
        w->activateWindow();
      }
    }
    return was;
  });
}

BOOL Window::EnableWindow(BOOL enable) {
  return OnUi(FALSE, [&]() -> BOOL {
    BOOL wasDisabled = (m_impl->style & WS_DISABLED) ? TRUE : FALSE;
    m_impl->style = enable ? (m_impl->style & ~WS_DISABLED) : (m_impl->style | WS_DISABLED);
    if (QWidget* w = m_impl->widget) w->setEnabled(enable != FALSE);
    RepaintWhole(*m_impl);
    return wasDisabled;
  });
}

BOOL Window::IsWindowEnabled() const { return (GetStyle() & WS_DISABLED) ? FALSE : TRUE; }

BOOL Window::IsWindowVisible() const {
  return OnUi(FALSE, [&]() -> BOOL { return m_impl->widget && m_impl->widget->isVisible(); });
}

BOOL Window::IsIconic() const {
  return OnUi(FALSE, [&]() -> BOOL { return m_impl->widget && m_impl->widget->isMinimized(); });
}

void Window::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

void Window::InvalidateRect(const RECT* rect, BOOL) {
  std::optional<RECT> r;
  if (rect) r = *rect;
  OnUi([&] {
    m_impl->repaintWhole = true;
    if (QWidget* w = m_impl->widget) {
      if (r) {
        w->update(ToQRect(*r));
      } else {
        w->update();
      }
    }
  });
}

void Window::UpdateWindow() {
  OnUi([&] {
    if (QWidget* w = m_impl->widget) w->repaint();
  });
}

void Window::GetClientRect(RECT* rect) const {
  if (!rect) return;
  *rect = OnUi(RECT{}, [&] {
    QWidget* w = m_impl->widget;
    return w ? RECT{0, 0, w->width(), w->height()} : RECT{};
  });
}

void Window::GetWindowRect(RECT* rect) const {
  if (!rect) return;
  *rect = OnUi(RECT{}, [&] {
    QWidget* w = m_impl->widget;
    if (!w) return RECT{};
    QPoint tl = w->mapToGlobal(QPoint(0, 0));
    return RECT{tl.x(), tl.y(), tl.x() + w->width(), tl.y() + w->height()};
  });
}

void Window::ClientToScreen(POINT* p) const {
  if (!p) return;
  *p = OnUi(*p, [&] {
    QWidget* w = m_impl->widget;
    if (!w) return *p;
    QPoint g = w->mapToGlobal(QPoint(p->x, p->y));
    return POINT{g.x(), g.y()};
  });
}

void Window::ScreenToClient(POINT* p) const {
  if (!p) return;
  *p = OnUi(*p, [&] {
    QWidget* w = m_impl->widget;
    if (!w) return *p;
    QPoint c = w->mapFromGlobal(QPoint(p->x, p->y));
    return POINT{c.x(), c.y()};
  });
}

int Window::GetDlgCtrlID() const { return static_cast<int>(m_impl->id); }

Window* Window::GetDlgItem(int id) const {
  return OnUi(static_cast<Window*>(nullptr), [&]() -> Window* {
    for (Window* c : m_impl->children) {
      if (c->GetDlgCtrlID() == id) return c;
    }
    return nullptr;
  });
}

Window* Window::GetParent() const { return m_impl->parent; }

std::vector<Window*> Window::GetChildren() const {
  return OnUi(std::vector<Window*>(), [&] { return m_impl->children; });
}

Window* Window::GetTopLevel() const {
  const Window* w = this;
  while (w->m_impl->parent && (w->m_impl->style & WS_CHILD)) w = w->m_impl->parent;
  return const_cast<Window*>(w);
}

Window* Window::SetFocus() {
  return OnUi(static_cast<Window*>(nullptr), [&]() -> Window* {
    Window* previous = GetFocus();
    if (QWidget* w = m_impl->widget) w->setFocus(Qt::OtherFocusReason);
    return previous;
  });
}

Window* Window::GetFocus() {
  return OnUi(static_cast<Window*>(nullptr), []() -> Window* {
    if (Window* w = OwnerOf(QApplication::focusWidget())) return w;
    // No window of ours is active (a desktop without focus, or the offscreen platform before
    // activation): the focus is the one of the innermost modal dialog.
    auto& stack = ModalStack();
    if (!stack.empty()) {
      if (QWidget* top = WidgetOf(stack.back())) {
        QWidget* f = top->focusWidget();
        return f ? OwnerOf(f) : (top->hasFocus() ? stack.back() : nullptr);
      }
    }
    return nullptr;
  });
}

DWORD Window::GetStyle() const {
  return OnUi(DWORD{0}, [&] { return m_impl->style; });
}

DWORD Window::GetExStyle() const {
  return OnUi(DWORD{0}, [&] { return m_impl->exStyle; });
}

BOOL Window::ModifyStyle(DWORD remove, DWORD add) {
  return OnUi(FALSE, [&]() -> BOOL {
    DWORD before = m_impl->style;
    m_impl->style = (before & ~remove) | add;
    RepaintWhole(*m_impl);
    return before != m_impl->style;
  });
}

BOOL Window::ModifyStyleEx(DWORD remove, DWORD add) {
  return OnUi(FALSE, [&]() -> BOOL {
    DWORD before = m_impl->exStyle;
    m_impl->exStyle = (before & ~remove) | add;
    QWidget* w = m_impl->widget;
    if (w && w->isWindow() && before != m_impl->exStyle) {
      // Tool windows get no task-bar button; changing the kind of a shown window re-shows it.
      bool visible = w->isVisible();
      w->setWindowFlags(TopLevelFlags(m_impl->exStyle));
      if (visible) w->show();
    }
    return before != m_impl->exStyle;
  });
}

DWORD Window::ModifyClassStyle(DWORD remove, DWORD add) {
  return OnUi(DWORD{0}, [&] {
    DWORD before = m_impl->classStyle;
    m_impl->classStyle = (before & ~remove) | add;
    return before;
  });
}

DWORD Window::GetClassStyle() const {
  return OnUi(DWORD{0}, [&] { return m_impl->classStyle; });
}

void Window::SetIcon(const Icon& icon, BOOL big) {
  OnUi([&] {
    (big ? m_impl->bigIcon : m_impl->smallIcon) = icon;
    QWidget* w = m_impl->widget;
    if (w && w->isWindow() && !icon.IsNull() && (big || m_impl->bigIcon.IsNull())) {
      w->setWindowIcon(QIcon(QPixmap::fromImage(icon.data()->image)));
    }
  });
}

Icon Window::GetIcon(BOOL big) const {
  return OnUi(Icon(), [&] { return big ? m_impl->bigIcon : m_impl->smallIcon; });
}

void Window::SetFont(const Font& font) {
  OnUi([&] {
    m_impl->font = font;
    if (QWidget* w = m_impl->widget) w->setFont(ToQFont(font.GetLogFont()));
    RepaintWhole(*m_impl);
  });
}

void Window::CenterWindow() {
  OnUi([&] {
    QWidget* w = m_impl->widget;
    if (!w) return;
    QRect area;
    if (w->isWindow()) {
      QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
      if (!screen) return;
      area = screen->availableGeometry();
    } else if (w->parentWidget()) {
      area = w->parentWidget()->rect();
    }
    w->move(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2);
  });
}

void Window::SetCursor(CursorShape shape) {
  OnUi([&] {
    m_impl->cursor = shape;
    if (QWidget* w = m_impl->widget) {
      w->setCursor(shape == CursorShape::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
  });
}

CursorShape Window::GetCursor() const {
  return OnUi(CursorShape::Arrow, [&] { return m_impl->cursor; });
}

BOOL Window::TrackMouseLeave() {
  return OnUi(FALSE, [&]() -> BOOL {
    if (!m_impl->widget) return FALSE;
    m_impl->trackLeave = true;
    return TRUE;
  });
}

BOOL Window::SetForegroundWindow() {
  return OnUi(FALSE, [&]() -> BOOL {
    QWidget* w = m_impl->widget;
    if (!w) return FALSE;
    w->window()->raise();
    w->window()->activateWindow();
    return TRUE;
  });
}

BOOL Window::BringWindowToTop() {
  return OnUi(FALSE, [&]() -> BOOL {
    QWidget* w = m_impl->widget;
    if (!w) return FALSE;
    w->raise();
    return TRUE;
  });
}

HWND GetForegroundWindow() {
  return OnUi(static_cast<HWND>(nullptr), []() -> HWND {
    Window* w = OwnerOf(QApplication::activeWindow());
    return w ? w->GetSafeHwnd() : nullptr;
  });
}

LRESULT Window::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::platform::ui::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL Window::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::platform::ui::PostMessage(m_hWnd, message, wParam, lParam);
}

// ---- messages ------------------------------------------------------------------------------

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<DC*>(wParam));
    case WM_PAINT:
      if (wParam) OnPaint(*reinterpret_cast<DC*>(wParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_MOUSELEAVE:
      return OnMouseLeave(wParam, lParam);
    case WM_SETFOCUS:
      OnSetFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(FromHandle(reinterpret_cast<HWND>(wParam)));
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(PointOf(lParam));
    case WM_COMMAND:
      return OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      return DefWindowProc(message, wParam, lParam);
  }
}

BOOL Window::OnEraseBkgnd(DC* dc) {
  return static_cast<BOOL>(DefWindowProc(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
}
void Window::OnPaint(DC& dc) { DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(&dc), 0); }
void Window::OnMouseMove(UINT flags, POINT p) {
  DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
void Window::OnLButtonDown(UINT flags, POINT p) {
  DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
void Window::OnLButtonUp(UINT flags, POINT p) {
  DefWindowProc(WM_LBUTTONUP, flags, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
void Window::OnLButtonDblClk(UINT flags, POINT p) {
  DefWindowProc(WM_LBUTTONDBLCLK, flags, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
LRESULT Window::OnMouseLeave(WPARAM wParam, LPARAM lParam) { return DefWindowProc(WM_MOUSELEAVE, wParam, lParam); }
void Window::OnSetFocus(Window* old) {
  DefWindowProc(WM_SETFOCUS, reinterpret_cast<WPARAM>(old ? old->GetSafeHwnd() : nullptr), 0);
}
void Window::OnKillFocus(Window* next) {
  DefWindowProc(WM_KILLFOCUS, reinterpret_cast<WPARAM>(next ? next->GetSafeHwnd() : nullptr), 0);
}
LRESULT Window::OnNcHitTest(POINT p) {
  return DefWindowProc(WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}
BOOL Window::OnCommand(WPARAM, LPARAM) { return FALSE; }
const Brush* Window::OnCtlColor(DC*, Window*, UINT) { return nullptr; }
void Window::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

}  // namespace platform::ui
