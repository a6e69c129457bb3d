#include "tests/support/http/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testhttp {
namespace {

constexpr int kWaitMs = 5000;  // how long a silent client is waited for
constexpr unsigned char kHandshakeRecord = 0x16;

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtensionFree {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// A context that presents a fresh self-signed certificate for 127.0.0.1.
std::unique_ptr<SSL_CTX, SslCtxFree> MakeContext() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertFree> cert(X509_new());
  if (!key || !cert) return nullptr;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  std::unique_ptr<X509_EXTENSION, ExtensionFree> address(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1"));
  if (!address || X509_add_ext(cert.get(), address.get(), -1) != 1) return nullptr;
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return nullptr;

  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx || SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
    return nullptr;
  return ctx;
}

bool WaitReadable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  return ::poll(fds, 2, kWaitMs) > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0 &&
         (fds[1].revents & POLLIN) == 0;
}

}  // namespace

struct TlsServer::State {
  int listener = -1;
  int wake = -1;
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
  std::thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable served;
  bool serving = false;  // a connection has been accepted and is being served
  std::vector<std::string> handshakes;
  std::vector<std::string> clearText;

  ~State() {
    if (listener >= 0) ::close(listener);
    if (wake >= 0) ::close(wake);
  }
  void AcceptLoop();
  void WaitServed() const;
  void Serve(int fd);
  std::string Handshake(int fd);
};

TlsServer::TlsServer() : state_(std::make_shared<State>()) {
  state_->ctx = MakeContext();
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!state_->ctx || state_->listener < 0 || state_->wake < 0)
    throw std::runtime_error("test TLS server: cannot be set up");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 16) != 0)
    throw std::runtime_error("test TLS server: cannot listen on loopback");
  socklen_t length = sizeof address;
  ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  state_->acceptor = std::thread([state = state_] { state->AcceptLoop(); });
}

TlsServer::~TlsServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(state_->wake, &one, sizeof one);
  state_->acceptor.join();
}

std::vector<std::string> TlsServer::Handshakes() const {
  state_->WaitServed();
  std::lock_guard lock(state_->mutex);
  return state_->handshakes;
}

std::vector<std::string> TlsServer::ClearText() const {
  state_->WaitServed();
  std::lock_guard lock(state_->mutex);
  return state_->clearText;
}

// A client learns how its handshake ended before the server has written it down.
void TlsServer::State::WaitServed() const {
  std::unique_lock lock(mutex);
  served.wait_for(lock, std::chrono::milliseconds(2 * kWaitMs), [this] { return !serving; });
}

void TlsServer::State::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex);
      serving = true;
    }
    Serve(fd);
    ::close(fd);
    {
      std::lock_guard lock(mutex);
      serving = false;
    }
    served.notify_all();
  }
}

void TlsServer::State::Serve(int fd) {
  if (!WaitReadable(fd, wake)) return;
  char first[4096];
  const ssize_t got = ::recv(fd, first, sizeof first, MSG_PEEK);
  if (got <= 0) return;
  if (static_cast<unsigned char>(first[0]) != kHandshakeRecord) {
    std::lock_guard lock(mutex);
    clearText.emplace_back(first, static_cast<std::size_t>(got));
    return;
  }
  std::string ended = Handshake(fd);
  std::lock_guard lock(mutex);
  handshakes.push_back(std::move(ended));
}

// Runs the handshake to its end; why it did not complete ("completed" when it did).
std::string TlsServer::State::Handshake(int fd) {
  const timeval limit{kWaitMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return "no TLS session";
  ERR_clear_error();
  if (SSL_accept(ssl.get()) == 1) {
    SSL_shutdown(ssl.get());
    return "completed";
  }
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  if (error == 0) return "connection closed";
  const char* reason = ERR_reason_error_string(error);
  return reason != nullptr ? reason : "unknown";
}

}  // namespace testhttp
