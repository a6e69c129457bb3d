// Modal dialogs: creation from a template, the modal loop, and the dialog keyboard handling.
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>

#include <algorithm>
#include <string>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/resources.h"
#include "platform/text/text.h"

namespace platform::ui {

std::vector<Dialog*>& ModalStack() {
  static std::vector<Dialog*> stack;  // user-interface thread only
  return stack;
}

Dialog::Dialog(UINT templateId, Window* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

Dialog::~Dialog() {
  if (impl()->widget) DestroyWindow();
}

namespace {

std::unique_ptr<Window> MakeControl(const DialogControlTemplate& c, const RECT& r, Window* parent) {
  // Window class names are ASCII and told apart without regard to case.
  const std::wstring_view cls = c.className ? c.className : L"";
  const auto is = [cls](std::wstring_view name) { return EqualsIgnoringAsciiCase(cls, name); };
  const wchar_t* text = c.text ? c.text : L"";
  if (is(L"msctls_progress32")) {
    auto p = std::make_unique<ProgressBar>();
    if (p->Create(c.style, r, parent, c.id)) return p;
  } else if (is(L"button")) {
    auto b = std::make_unique<Button>();
    if (b->Create(text, c.style, r, parent, c.id)) return b;
  } else if (is(L"edit")) {
    auto e = std::make_unique<Edit>();
    if (e->Create(c.style, r, parent, c.id)) return e;
  } else {
    auto s = std::make_unique<Window>();
    if (s->CreateChild(text, c.style, r, parent, c.id)) return s;
  }
  return nullptr;
}

}  // namespace

bool Dialog::CreateFromTemplate() {
  const DialogTemplate* t = FindDialogTemplate(m_nIDTemplate);
  if (!t) return false;
  // Dialog units: a quarter of the template font's average character width, an eighth of its
  // height.
  Font font = Font::CreatePointFont(t->fontPoints * 10, t->fontFace ? t->fontFace : L"MS Shell Dlg");
  QFontMetrics fm(ToQFont(font.GetLogFont()));
  int baseX = std::max(1, (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2);
  int baseY = std::max(1, fm.height());
  auto units = [&](short x, short y, short cx, short cy) {
    return RECT{MulDiv(x, baseX, 4), MulDiv(y, baseY, 8), MulDiv(x + cx, baseX, 4), MulDiv(y + cy, baseY, 8)};
  };
  if (!CreateWindowOf(WindowKind::Dialog, L"", t->style & ~(WS_VISIBLE | WS_CHILD), t->exStyle,
                      units(t->x, t->y, t->cx, t->cy), m_pParentWnd, 0)) {
    return false;
  }
  m_templateControls.clear();  // those of an earlier run
  for (const DialogControlTemplate& c : t->controls) {
    if (auto control = MakeControl(c, units(c.x, c.y, c.cx, c.cy), this)) {
      if (control->Kind() == WindowKind::Button && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) m_nDefID = c.id;
      m_templateControls.push_back(std::move(control));
    }
  }
  return true;
}

INT_PTR Dialog::DoModal() {
  if (IsUiThread()) return RunModalHere();
  INT_PTR result = -1;
  if (!RunOnUiThread([&] { result = RunModalHere(); })) return -1;
  return result;
}

namespace {
Window* FirstTabStop(const Window* dialog) {
  for (Window* c : dialog->GetChildren()) {
    DWORD s = c->GetStyle();
    if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) return c;
  }
  return nullptr;
}
}  // namespace

INT_PTR Dialog::RunModalHere() {
  m_bEnded = false;
  m_nModalResult = -1;
  if (!CreateFromTemplate()) return -1;
  QWidget* w = impl()->widget;
  if (m_pParentWnd && WidgetOf(m_pParentWnd)) w->setWindowModality(Qt::WindowModal);
  ModalStack().push_back(this);
  BOOL focusFirst = OnInitDialog();
  if (!m_bEnded && impl()->widget) {
    if (focusFirst) {
      if (Window* first = FirstTabStop(this)) {
        first->SetFocus();
      } else {
        w->setFocus(Qt::OtherFocusReason);
      }
    }
    w->show();
    w->raise();
    w->activateWindow();
    QEventLoop loop;
    m_loop = &loop;
    if (!m_bEnded) loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
  }
  auto& stack = ModalStack();
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
  DestroyWindow();
  return m_nModalResult;
}

void Dialog::EndDialog(INT_PTR result) {
  RunOnUiThread([&] {
    auto finish = [](Dialog* d, INT_PTR code) {
      d->m_nModalResult = code;
      d->m_bEnded = true;
      if (QWidget* w = d->impl()->widget) w->hide();
      if (d->m_loop) static_cast<QEventLoop*>(d->m_loop)->exit(0);
    };
    // Dialogs running above this one wait for nothing any more: they end too.
    auto& stack = ModalStack();
    auto it = std::find(stack.begin(), stack.end(), this);
    if (it != stack.end()) {
      for (auto above = it + 1; above != stack.end(); ++above) {
        if (!(*above)->m_bEnded) finish(*above, IDCANCEL);
      }
    }
    finish(this, result);
  });
}

BOOL Dialog::IsModalRunning() const {
  BOOL running = FALSE;
  RunOnUiThread([&] {
    auto& stack = ModalStack();
    running = std::find(stack.begin(), stack.end(), this) != stack.end() && !m_bEnded;
  });
  return running;
}

BOOL Dialog::OnInitDialog() { return TRUE; }
BOOL Dialog::PreTranslateMessage(MSG* msg) { return IsDialogMessage(msg); }
void Dialog::OnOK() { EndDialog(IDOK); }
void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::SetDefID(UINT id) {
  RunOnUiThread([&] {
    UINT before = m_nDefID;
    m_nDefID = id;
    // The buttons that lose and gain the default look draw themselves anew.
    for (UINT changed : {before, id}) {
      if (Window* button = GetDlgItem(static_cast<int>(changed))) RepaintWhole(*button->impl());
    }
  });
}

UINT Dialog::GetDefID() const {
  UINT id = IDOK;
  RunOnUiThread([&] { id = m_nDefID; });
  return id;
}

bool IsPlainPushButton(const Window* w) {
  return w && w->Kind() == WindowKind::Button && w->GetDlgCtrlID() != 0 &&
         (w->GetStyle() & BS_TYPEMASK) != BS_OWNERDRAW;
}

Window* DefaultPushButton(const Dialog& dialog) {
  QWidget* widget = WidgetOf(&dialog);
  Window* focus = widget ? OwnerOf(widget->focusWidget()) : nullptr;
  if (IsPlainPushButton(focus) && focus->GetParent() == &dialog) return focus;
  Window* button = dialog.GetDlgItem(static_cast<int>(dialog.GetDefID()));
  return button && button->Kind() == WindowKind::Button ? button : nullptr;
}

BOOL Dialog::OnCommand(WPARAM wParam, LPARAM) {
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

void Dialog::OnClose() {
  // Closing a dialog is its cancel command.
  WindowProc(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// ---- keyboard ------------------------------------------------------------------------------

namespace {
Qt::KeyboardModifiers g_keyModifiers;  // of the key being routed; user-interface thread only

bool IsWithin(const Window* w, const Window* ancestor) {
  for (; w; w = w->GetParent()) {
    if (w == ancestor) return true;
  }
  return false;
}

void MoveTabFocus(Dialog* dialog, bool backwards) {
  std::vector<Window*> stops;
  for (Window* c : dialog->GetChildren()) {
    DWORD s = c->GetStyle();
    if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) stops.push_back(c);
  }
  if (stops.empty()) return;
  Window* focus = Window::GetFocus();
  auto it = std::find(stops.begin(), stops.end(), focus);
  std::size_t index;
  if (it == stops.end()) {
    index = backwards ? stops.size() - 1 : 0;
  } else {
    std::size_t here = static_cast<std::size_t>(it - stops.begin());
    index = backwards ? (here + stops.size() - 1) % stops.size() : (here + 1) % stops.size();
  }
  stops[index]->SetFocus();
}
}  // namespace

BOOL Dialog::IsDialogMessage(MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  Window* target = FromHandle(msg->hwnd);
  if (!IsWithin(target, this)) return FALSE;
  switch (msg->wParam) {
    case VK_TAB:
      MoveTabFocus(this, (g_keyModifiers & Qt::ShiftModifier) != 0);
      return TRUE;
    case VK_ESCAPE:
      WindowAccess::Dispatch(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    case VK_RETURN: {
      // The default push button, or the default id when no push button carries it.
      Window* button = DefaultPushButton(*this);
      WORD id = static_cast<WORD>(button ? static_cast<UINT>(button->GetDlgCtrlID()) : m_nDefID);
      LPARAM from = button ? reinterpret_cast<LPARAM>(button->GetSafeHwnd()) : 0;
      WindowAccess::Dispatch(this, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), from);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

namespace {
UINT VirtualKeyOf(const QKeyEvent* e) {
  int key = e->key();
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_F4: return VK_F4;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: break;
  }
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
    return static_cast<UINT>(key);
  }
  return 0;
}
}  // namespace

bool RouteKey(QWidget* target, QKeyEvent* e, bool press) {
  Window* w = OwnerOf(target);
  if (!w || DispatchSuspended()) return false;
  UINT vk = VirtualKeyOf(e);
  bool alt = (e->modifiers() & Qt::AltModifier) != 0;
  MSG msg;
  msg.hwnd = w->GetSafeHwnd();
  msg.message = press ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  msg.wParam = vk;
  msg.lParam = e->isAutoRepeat() ? 0x40000000 : 0;
  g_keyModifiers = e->modifiers();
  if (vk != 0) {
    if (auto* dialog = dynamic_cast<Dialog*>(w->GetTopLevel())) {
      if (dialog->PreTranslateMessage(&msg)) return true;
    }
  }
  // Typing goes to the edit box itself.
  if (w->Kind() == WindowKind::Edit && !alt) return false;
  if (vk != 0) WindowAccess::Dispatch(w, msg.message, msg.wParam, msg.lParam);
  return true;
}

}  // namespace platform::ui
