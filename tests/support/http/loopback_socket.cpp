#include "tests/support/http/loopback_socket.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace testhttp {

void Fd::Reset() {
  // Setting -1 after closing keeps a second Reset or the destructor from closing the number again.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// storage_ is zero-initialized, so fields not set here, such as sin6_flowinfo and sin6_scope_id,
// stay 0.
LoopbackAddress::LoopbackAddress(Loopback address, std::uint16_t port) {
  if (address == Loopback::V6) {
    storage_.v6.sin6_family = AF_INET6;
    storage_.v6.sin6_addr = in6addr_loopback;
    storage_.v6.sin6_port = htons(port);
  } else {
    storage_.v4.sin_family = AF_INET;
    storage_.v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    storage_.v4.sin_port = htons(port);
  }
}

std::uint16_t LoopbackAddress::Port() const {
  return ntohs(Family() == AF_INET6 ? storage_.v6.sin6_port : storage_.v4.sin_port);
}

Fd ListenOnLoopback(int backlog, std::uint16_t& port, const char* server) {
  LoopbackAddress address(Loopback::V4, 0);
  Fd listener(::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) throw std::runtime_error(std::string(server) + ": no socket");
  int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = address.Length();
  if (::bind(listener.get(), address.Get(), address.Length()) != 0 ||
      ::listen(listener.get(), backlog) != 0 ||
      ::getsockname(listener.get(), address.Get(), &length) != 0)
    throw std::runtime_error(std::string(server) + ": cannot listen on loopback");
  port = address.Port();
  return listener;
}

Fd ConnectToLoopback(std::uint16_t port) {
  LoopbackAddress address(Loopback::V4, port);
  Fd fd(::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0 || ::connect(fd.get(), address.Get(), address.Length()) != 0) return Fd();
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE,
    // which would end the test process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A 0 return also counts as failure, so the loop cannot spin without progress.
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace testhttp
