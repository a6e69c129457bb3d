// A TLS server on a free loopback port for tests, with a throw-away self-signed certificate for
// 127.0.0.1 made in memory. No client trusts that certificate, so no handshake completes: the
// server tells what reached it, a TLS handshake (and how the client ended it) or bytes in clear
// text, which only a client that does not speak TLS sends. Connections are served one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testhttp {

class TlsServer {
 public:
  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Both wait until the connection being served, if any, has been served.
  // Connections that began with a TLS handshake, with why each handshake ended unfinished (as
  // OpenSSL words it, "tlsv1 alert unknown ca" for a client that refused the certificate).
  std::vector<std::string> Handshakes() const;
  // What each connection that did not begin with a TLS handshake sent first.
  std::vector<std::string> ClearText() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

}  // namespace testhttp
