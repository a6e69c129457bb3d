// The user-interface runtime: the Qt application, and the way other threads hand work to the
// user-interface thread. SendMessage goes through the synchronous channel, which serves a
// worker's stream of messages in bursts, ahead of posted events as sent messages always were;
// RunOnUiThread and PostMessage queue their work as Qt events, so it runs after everything
// posted before it.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/sync_channel.h"

namespace platform::ui {

namespace {

const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::User + 0x2A);
const QEvent::Type kServeEvent = static_cast<QEvent::Type>(QEvent::User + 0x2B);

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

SyncChannel g_channel;

class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kServeEvent) {
      g_channel.Serve();
      return true;
    }
    if (e->type() == kTaskEvent) {
      static_cast<TaskEvent*>(e)->Run();
      return true;
    }
    return QObject::event(e);
  }
};

std::mutex g_runtimeMutex;
Dispatcher* g_dispatcher = nullptr;  // guarded by g_runtimeMutex; alive while the channel is open
std::unique_ptr<QApplication> g_ownedApp;
thread_local bool t_isUiThread = false;

// Called by senders while the channel holds them, so the dispatcher is alive.
void WakeUiThread() { QCoreApplication::postEvent(g_dispatcher, new QEvent(kServeEvent)); }

bool Post(std::function<void()> task, std::shared_ptr<std::promise<bool>> done) {
  std::lock_guard lock(g_runtimeMutex);
  if (!g_dispatcher) return false;
  QCoreApplication::postEvent(g_dispatcher, new TaskEvent(std::move(task), std::move(done)));
  return true;
}

LRESULT DispatchHere(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Window::FromHandle(hwnd);
  return w ? WindowAccess::Dispatch(w, message, wParam, lParam) : 0;
}

LRESULT DispatchSent(const ChannelMessage& m) {
  return DispatchHere(m.hwnd, m.message, m.wParam, m.lParam);
}

}  // namespace

Application::Application(int& argc, char** argv) {
  std::lock_guard lock(g_runtimeMutex);
  if (!QApplication::instance()) g_ownedApp = std::make_unique<QApplication>(argc, argv);
  g_dispatcher = new Dispatcher();
  t_isUiThread = true;
  g_channel.Open(&DispatchSent, &WakeUiThread);
  InstallFontSubstitutes();
}

Application::~Application() {
  // Releases every sender still waiting; their messages are not handled.
  g_channel.Close();
  {
    std::lock_guard lock(g_runtimeMutex);
    // Unrun tasks are dropped here, which releases every sender still waiting.
    QCoreApplication::removePostedEvents(g_dispatcher);
    delete g_dispatcher;
    g_dispatcher = nullptr;
    t_isUiThread = false;
  }
  g_ownedApp.reset();
}

bool IsUiThread() { return t_isUiThread; }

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
  if (IsUiThread()) return DispatchHere(hwnd, message, wParam, lParam);
  return g_channel.Send(ChannelMessage{hwnd, message, wParam, lParam});
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hwnd)) return FALSE;
  return Post([=] { DispatchHere(hwnd, message, wParam, lParam); }, nullptr) ? TRUE : FALSE;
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
