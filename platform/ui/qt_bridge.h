// Internal to platform/ui: the Qt objects behind windows, pictures and drawing contexts.
#pragma once

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace platform::ui {

QString ToQString(std::wstring_view text);
std::wstring FromQString(const QString& text);
QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);
QFont ToQFont(const LOGFONTW& lf);
QRect ToQRect(const RECT& r);

struct Bitmap::Data {
  QImage image;
};

struct Icon::Data {
  QImage image;  // a QImage, not a QPixmap, so that icons can be loaded on any thread
};

struct DC::Impl {
  QPainter* painter = nullptr;             // the target; null for a context without one
  std::unique_ptr<QPainter> ownedPainter;  // memory contexts paint through their own
  Bitmap* selected = nullptr;              // memory contexts: the picture selected into it
  QImage* image = nullptr;                 // the picture painted on, when it is one
  COLORREF textColor = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  const Font* font = nullptr;
  const Pen* pen = nullptr;
  const Brush* brush = nullptr;
  POINT current{};
};

// A context painting through a painter that someone else owns (a window's paint event).
class PainterDC : public DC {
 public:
  PainterDC(QPainter* painter, QImage* image = nullptr);
};

// Frees a widget once control is back in the event loop: a window may be destroyed from inside
// one of its own widget's event handlers. Widgets still waiting when the application ends are
// freed with it.
void DeleteWidgetLater(QWidget* widget);
struct DeleteWidgetLaterFn {
  void operator()(QWidget* widget) const { DeleteWidgetLater(widget); }
};
using OwnedWidget = std::unique_ptr<QWidget, DeleteWidgetLaterFn>;

// The widget of one Window; forwards Qt's events to the window's messages.
class WindowWidget : public QWidget {
 public:
  WindowWidget(Window* owner, QWidget* parent, Qt::WindowFlags flags);
  ~WindowWidget() override;
  Window* owner;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }
};

class EditWidget : public QLineEdit {
 public:
  EditWidget(Window* owner, QWidget* parent);
  ~EditWidget() override;
  Window* owner;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }
};

struct Window::Impl {
  QPointer<QWidget> widget;
  // A window without a parent widget owns its widget; otherwise the parent widget owns it.
  OwnedWidget ownedWidget;
  Window* parent = nullptr;
  std::vector<Window*> children;  // z-order, top first
  UINT id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  DWORD classStyle = 0;
  std::wstring text;
  Icon bigIcon;
  Icon smallIcon;
  std::optional<Font> font;
  CursorShape cursor = CursorShape::Arrow;
  bool trackLeave = false;
  // What the next paint draws of an owner-drawn push button: everything (ODA_DRAWENTIRE) after a
  // repaint of the whole window, else just the parts that changed since (ODA_SELECT, ODA_FOCUS).
  bool repaintWhole = true;
  UINT changedParts = 0;
  // Push buttons: the pushed look, and whether the mouse or the space key holds it.
  bool pushed = false;
  bool mouseHeld = false;
  bool spaceHeld = false;
  // Progress bars.
  int low = 0;
  int high = 100;
  int pos = 0;
  // Moving a top-level window by its caption.
  bool moving = false;
  QPoint moveStartGlobal;
  QPoint moveStartPos;
  QPoint lastPressGlobal;
};

// Calls the window's protected members for the bridge.
struct WindowAccess {
  static LRESULT Dispatch(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
  static const Brush* CtlColor(Window* parent, DC* dc, Window* control, UINT kind);
  static void SetHandle(Window* w, HWND h) { w->m_hWnd = h; }
  static void SetKind(Window* w, WindowKind k) { w->m_kind = k; }
  static void WidgetGone(Window* w);
};

Window* OwnerOf(const QObject* object);
QWidget* WidgetOf(const Window* window);
// While alive, events of dying widgets are not passed to their windows.
struct DispatchSuspension {
  DispatchSuspension();
  ~DispatchSuspension();
};
bool DispatchSuspended();

HWND RegisterHandle(Window* w);
void UnregisterHandle(HWND h);

// Asks for a repaint of the whole window.
void RepaintWhole(Window::Impl& d);
// Asks a push button to redraw one part of its look: ODA_SELECT (pushed) or ODA_FOCUS.
void RepaintPart(Window::Impl& d, UINT action);

// A push button that is not owner-drawn and has a control id: one that takes over as the
// dialog's default while it has the focus.
bool IsPlainPushButton(const Window* w);
// The push button that Enter clicks in `dialog`: a focused plain push button, else the push
// button with the dialog's default id; null when there is none.
Window* DefaultPushButton(const Dialog& dialog);

// Modal loops running on the user-interface thread, innermost last.
std::vector<Dialog*>& ModalStack();
// Registers the default families standing in for the faces the program asks for.
void InstallFontSubstitutes();
// Default paint of the window kinds that draw themselves.
void PaintButton(Window* w, DC& dc);
void PaintProgress(Window* w, DC& dc);
// A progress bar's area inside its border, and the width of its filled part there.
int ProgressInnerWidth(const Window::Impl& d, int width);
int ProgressFilledWidth(const Window::Impl& d, int innerWidth);
// Keyboard routing for the dialogs; returns true when the key was handled.
bool RouteKey(QWidget* target, QKeyEvent* e, bool press);

}  // namespace platform::ui
