// Windows, dialogs and controls. A Window object is the program's side of one on-screen window:
// it gets the window's messages through WindowProc, which calls the handler named after each
// message. A handler's base version is the window class's default behaviour, so an override
// that calls the base "runs the default handling" and one that does not swallows the message.
//
// Threads: windows live on the user-interface thread (the one that made the Application) and
// all handlers run there. Any thread may call the operations below; from another thread they
// are carried out on the user-interface thread while the caller waits, like SendMessage.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/ui_types.h"

namespace platform::ui {

enum class WindowKind { Plain, Dialog, Button, Edit, ProgressBar };
enum class CursorShape { Arrow, Hand };

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The window object of a handle; null for a closed window. User-interface thread only.
  static Window* FromHandle(HWND hwnd);

  // A plain child window of our own (no default look: its owner paints it).
  BOOL CreateChild(std::wstring_view text, DWORD style, const RECT& rect, Window* parent, UINT id);
  BOOL DestroyWindow();

  void SetWindowText(std::wstring_view text);
  std::wstring GetWindowText() const;
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  // `after` is HWND_TOP, HWND_TOPMOST, HWND_NOTOPMOST or a sibling to place this window after.
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags);
  BOOL ShowWindow(int command);
  BOOL EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
  void UpdateWindow();
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;
  void ClientToScreen(POINT* point) const;
  void ScreenToClient(POINT* point) const;
  int GetDlgCtrlID() const;
  Window* GetDlgItem(int id) const;
  Window* GetParent() const;
  // The children in z-order, top first (which is also the tab order).
  std::vector<Window*> GetChildren() const;
  Window* GetTopLevel() const;
  Window* SetFocus();
  static Window* GetFocus();
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add);
  BOOL ModifyStyleEx(DWORD remove, DWORD add);
  // Class styles such as CS_DROPSHADOW are recorded; the shadow itself is the desktop's choice.
  DWORD ModifyClassStyle(DWORD remove, DWORD add);
  DWORD GetClassStyle() const;
  void SetIcon(const Icon& icon, BOOL big);
  Icon GetIcon(BOOL big) const;
  void SetFont(const Font& font);
  // Centres a top-level window on the screen, a child on its parent.
  void CenterWindow();
  void SetCursor(CursorShape shape);
  CursorShape GetCursor() const;
  // Arms one WM_MOUSELEAVE for the moment the pointer leaves the window.
  BOOL TrackMouseLeave();
  // Best effort: the desktop may refuse to move the focus to another program's window.
  BOOL SetForegroundWindow();
  BOOL BringWindowToTop();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // The message dispatcher; override it to handle messages without a named handler.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  WindowKind Kind() const { return m_kind; }
  struct Impl;
  Impl* impl() const { return m_impl.get(); }

 protected:
  // The window class's own behaviour for a message.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Erases the background; TRUE when done. The default fills with the class background.
  virtual BOOL OnEraseBkgnd(DC* dc);
  // Paints over the erased background; the default draws the class's own look.
  virtual void OnPaint(DC& dc);
  virtual void OnMouseMove(UINT flags, POINT point);
  virtual void OnLButtonDown(UINT flags, POINT point);
  virtual void OnLButtonUp(UINT flags, POINT point);
  virtual void OnLButtonDblClk(UINT flags, POINT point);
  virtual LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
  virtual void OnSetFocus(Window* oldFocus);
  virtual void OnKillFocus(Window* newFocus);
  // `point` in screen coordinates.
  virtual LRESULT OnNcHitTest(POINT point);
  // TRUE when the command was handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // The brush a child control paints its background with; null for the control's default.
  virtual const Brush* OnCtlColor(DC* dc, Window* control, UINT kind);
  virtual void OnClose();

  BOOL CreateWindowOf(WindowKind kind, std::wstring_view text, DWORD style, DWORD exStyle,
                      const RECT& rect, Window* parent, UINT id);

 private:
  friend struct WindowAccess;
  HWND m_hWnd = nullptr;
  WindowKind m_kind = WindowKind::Plain;
  std::unique_ptr<Impl> m_impl;
};

// A dialog run modally from a dialog template of the resource module.
class Dialog : public Window {
 public:
  Dialog(UINT templateId, Window* parent);
  ~Dialog() override;

  // Creates the dialog, runs OnInitDialog and its modal loop, and returns the EndDialog code;
  // -1 when the dialog cannot be created. Called from another thread, the dialog is created
  // and run on the user-interface thread while the caller waits.
  INT_PTR DoModal();
  // Ends the modal loop with `result`. Ending a dialog under other modal dialogs ends those
  // too (with IDCANCEL), as closing a window closes what it is waiting for.
  void EndDialog(INT_PTR result);
  BOOL IsModalRunning() const;

  // Runs before the dialog is shown; TRUE gives the focus to the first tab stop.
  virtual BOOL OnInitDialog();
  // Keyboard messages of the dialog and its controls come here before they are dispatched;
  // TRUE means the message was handled and goes no further. The default is IsDialogMessage.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The standard dialog keys: Tab and Shift+Tab move the focus between tab stops, Esc sends
  // IDCANCEL, Enter clicks the focused push button or sends IDOK, Alt+F4 closes.
  BOOL IsDialogMessage(MSG* msg);
  virtual void OnOK();
  virtual void OnCancel();
  // The id of the default push button, which Enter clicks when no other push button has the
  // focus: IDOK, or the template's BS_DEFPUSHBUTTON, until set.
  void SetDefID(UINT id);
  UINT GetDefID() const;

  UINT TemplateId() const { return m_nIDTemplate; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClose() override;

 private:
  INT_PTR RunModalHere();
  bool CreateFromTemplate();

  UINT m_nIDTemplate;
  UINT m_nDefID = IDOK;
  Window* m_pParentWnd;
  INT_PTR m_nModalResult = -1;
  bool m_bEnded = false;
  void* m_loop = nullptr;
  std::vector<std::unique_ptr<Window>> m_templateControls;
};

// A push button. Owner-drawn buttons (BS_OWNERDRAW) are painted by DrawItem.
class Button : public Window {
 public:
  BOOL Create(std::wstring_view caption, DWORD style, const RECT& rect, Window* parent, UINT id);
  virtual void DrawItem(LPDRAWITEMSTRUCT item);
  // ODS_* flags of the button as it would be drawn now: ODS_SELECTED while pushed, ODS_FOCUS,
  // ODS_DISABLED, and ODS_DEFAULT for its dialog's default push button.
  UINT GetItemState() const;
};

// A single-line edit box.
class Edit : public Window {
 public:
  BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
  void SetLimitText(UINT limit);
  UINT GetLimitText() const;
  void SetPasswordChar(wchar_t ch);
};

// A progress bar with a 32-bit range.
class ProgressBar : public Window {
 public:
  BOOL Create(DWORD style, const RECT& rect, Window* parent, UINT id);
  void SetRange32(int low, int high);
  int SetPos(int pos);
  int GetPos() const;
  void GetRange(int* low, int* high) const;
};

// The user-interface runtime of the process; the thread that makes it is the user-interface
// thread. Exactly one lives at a time.
class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
};

bool IsUiThread();
// Runs `task` on the user-interface thread and waits for it; false when no user-interface
// thread runs (the task is then not run). The task runs after the work posted before it.
bool RunOnUiThread(const std::function<void()>& task);
// The caller waits until the window's handler has run; 0 for a closed window, or when the
// user-interface runtime ends first. From another thread, the message is handled ahead of posted
// work, in the order each thread sent its messages, and is cheap enough to send per progress
// step: the user-interface thread serves such messages in bursts of a few milliseconds.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread; FALSE when it cannot be queued.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);
HWND GetForegroundWindow();
int GetSystemMetrics(int index);
// The window as it looks now, its children included (a null picture for a closed window).
Bitmap PrintWindow(const Window& window);
// Processes window work for `milliseconds` on the user-interface thread; elsewhere it waits.
void PumpMessages(int milliseconds);

}  // namespace platform::ui
