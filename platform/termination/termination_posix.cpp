#include "platform/termination/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace platform {
namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};
constexpr char kRequest = 'T';
constexpr char kQuit = 'Q';

// The self-pipe: the handler only writes one byte, which is all a handler may safely do.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)];

void OnSignal(int) {
  const int saved = errno;
  const char request = kRequest;
  [[maybe_unused]] const ssize_t ignored = write(g_pipe[1], &request, 1);
  errno = saved;
}

}  // namespace

TerminationWatcher::TerminationWatcher(std::function<void()> onRequest)
    : m_onRequest(std::move(onRequest)) {
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
  fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
  m_thread = std::thread([this] { Run(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

TerminationWatcher::~TerminationWatcher() {
  if (!m_thread.joinable()) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  const char quit = kQuit;
  while (write(g_pipe[1], &quit, 1) < 0 && errno == EINTR) {
  }
  m_thread.join();
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TerminationWatcher::Run() {
  for (;;) {
    char byte = 0;
    const ssize_t n = read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kQuit) return;
    m_onRequest();
  }
}

}  // namespace platform
