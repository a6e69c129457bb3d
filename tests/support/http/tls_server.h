// A TLS server on a free loopback port for tests. It tells what reached it: TLS handshakes (and
// how each ended) or bytes in clear text, which only a client that does not speak TLS sends.
//
// Made without a backend, it presents a throw-away self-signed certificate for 127.0.0.1 that no
// client trusts, so no handshake completes. Made for an HttpServer, it presents a certificate for
// 127.0.0.1 issued by a test CA of its own (CaPem()) and relays every connection whose handshake
// completes to that server in clear text: a client that trusts the CA fetches from the server
// over TLS. Connections are served one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testhttp {

class HttpServer;

class TlsServer {
 public:
  TlsServer();
  explicit TlsServer(const HttpServer& backend);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:port" + path, the scheme spelt as given ("HTTPS", "Https").
  std::string Url(const std::string& path, const std::string& scheme = "https") const;
  // The certificate of the CA that issued the server's certificate, in PEM ("" without backend).
  const std::string& CaPem() const { return caPem_; }

  // Both wait until the connection being served, if any, has been served.
  // Connections that began with a TLS handshake, with how each handshake ended: "completed", or
  // why not as OpenSSL words it ("tlsv1 alert unknown ca" for a client that refused the
  // certificate).
  std::vector<std::string> Handshakes() const;
  // What each connection that did not begin with a TLS handshake sent first.
  std::vector<std::string> ClearText() const;

 private:
  void Listen();

  struct State;
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::string caPem_;
};

}  // namespace testhttp
