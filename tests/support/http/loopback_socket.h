// Sockets on the loopback address, shared by the test servers of this folder: a file descriptor
// that closes itself, loopback addresses of either family, a listener on a free port, a
// connection, and sending all of a buffer.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "tests/support/http/http_server.h"

namespace testhttp {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset();

 private:
  int fd_;
};

// A loopback socket address of either family.
class LoopbackAddress {
 public:
  LoopbackAddress(Loopback address, std::uint16_t port);
  int Family() const { return storage_.any.sa_family; }
  sockaddr* Get() { return &storage_.any; }
  socklen_t Length() const {
    return Family() == AF_INET6 ? sizeof storage_.v6 : sizeof storage_.v4;
  }
  std::uint16_t Port() const;

 private:
  union {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
  } storage_{};
};

// A socket listening on a free port of 127.0.0.1, whose number goes to `port`; throws
// std::runtime_error naming `server` when there is none.
Fd ListenOnLoopback(int backlog, std::uint16_t& port, const char* server);

// A connection to that port of 127.0.0.1; an invalid Fd when none is accepted.
Fd ConnectToLoopback(std::uint16_t port);

// Sends every byte, over interruptions; false once the peer is gone.
bool SendAll(int fd, const char* data, std::size_t size);

}  // namespace testhttp
