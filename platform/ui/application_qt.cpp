// The user-interface runtime: the Qt application, and the way other threads hand work to the
// user-interface thread (SendMessage waits for it, PostMessage queues it).
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/ui/qt_bridge.h"

namespace platform::ui {

namespace {

const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::User + 0x2A);

// A piece of work for the user-interface thread. A task dropped unrun (the runtime shut down
// first) tells its waiting sender so, instead of leaving it waiting for ever.
class TaskEvent : public QEvent {
 public:
  TaskEvent(std::function<void()> task, std::shared_ptr<std::promise<bool>> done)
      : QEvent(kTaskEvent), m_task(std::move(task)), m_done(std::move(done)) {}
  ~TaskEvent() override {
    if (!m_ran && m_done) m_done->set_value(false);
  }
  void Run() {
    m_ran = true;
    m_task();
    if (m_done) m_done->set_value(true);
  }

 private:
  std::function<void()> m_task;
  std::shared_ptr<std::promise<bool>> m_done;
  bool m_ran = false;
};

class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kTaskEvent) return QObject::event(e);
    static_cast<TaskEvent*>(e)->Run();
    return true;
  }
};

std::mutex g_runtimeMutex;
Dispatcher* g_dispatcher = nullptr;  // guarded by g_runtimeMutex
std::thread::id g_uiThread;
std::unique_ptr<QApplication> g_ownedApp;

bool Post(std::function<void()> task, std::shared_ptr<std::promise<bool>> done) {
  std::lock_guard lock(g_runtimeMutex);
  if (!g_dispatcher) return false;
  QCoreApplication::postEvent(g_dispatcher, new TaskEvent(std::move(task), std::move(done)));
  return true;
}

}  // namespace

Application::Application(int& argc, char** argv) {
  std::lock_guard lock(g_runtimeMutex);
  if (!QApplication::instance()) g_ownedApp = std::make_unique<QApplication>(argc, argv);
  g_uiThread = std::this_thread::get_id();
  g_dispatcher = new Dispatcher();
  InstallFontSubstitutes();
}

Application::~Application() {
  {
    std::lock_guard lock(g_runtimeMutex);
    // Unrun tasks are dropped here, which releases every sender still waiting.
    QCoreApplication::removePostedEvents(g_dispatcher);
    delete g_dispatcher;
    g_dispatcher = nullptr;
    g_uiThread = std::thread::id();
  }
  g_ownedApp.reset();
}

bool IsUiThread() {
  std::lock_guard lock(g_runtimeMutex);
  return g_dispatcher && std::this_thread::get_id() == g_uiThread;
}

bool RunOnUiThread(const std::function<void()>& task) {
  if (IsUiThread()) {
    task();
    return true;
  }
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = done->get_future();
  if (!Post(task, done)) return false;
  return ran.get();
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  RunOnUiThread([&] {
    if (Window* w = Window::FromHandle(hwnd)) result = WindowAccess::Dispatch(w, message, wParam, lParam);
  });
  return result;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd)) return FALSE;
  return Post(
             [=] {
               if (Window* w = Window::FromHandle(hwnd)) WindowAccess::Dispatch(w, message, wParam, lParam);
             },
             nullptr)
             ? TRUE
             : FALSE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    default:
      return 0;
  }
}

void PumpMessages(int milliseconds) {
  if (!IsUiThread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace platform::ui
