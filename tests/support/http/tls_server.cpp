#include "tests/support/http/tls_server.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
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

#include "tests/support/http/http_server.h"
#include "tests/support/http/loopback_socket.h"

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

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertFree>;
using Context = std::unique_ptr<SSL_CTX, SslCtxFree>;

bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
      X509V3_EXT_conf_nid(nullptr, ctx, nid, value));
  return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

// A certificate valid from an hour ago for a day, for `key`, named `commonName` and signed by
// `issuerKey` as `issuer` (itself when null). A CA's may issue certificates; any other's is for
// a TLS server at 127.0.0.1.
Certificate MakeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer,
                            EVP_PKEY* issuerKey, bool ca) {
  Certificate cert(X509_new());
  if (!cert) return nullptr;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ca ? 1 : 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  if (issuer == nullptr) issuer = cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  X509_set_pubkey(cert.get(), key);

  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert.get(), nullptr, nullptr, 0);
  const bool extended =
      ca ? AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
               AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash")
         : AddExtension(cert.get(), &ctx, NID_basic_constraints, "CA:FALSE") &&
               AddExtension(cert.get(), &ctx, NID_subject_alt_name, "IP:127.0.0.1") &&
               AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
  if (!extended || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

Context MakeContext(X509* cert, EVP_PKEY* key) {
  Context ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx || SSL_CTX_use_certificate(ctx.get(), cert) != 1 ||
      SSL_CTX_use_PrivateKey(ctx.get(), key) != 1)
    return nullptr;
  return ctx;
}

// A context that presents a fresh self-signed certificate for 127.0.0.1.
Context MakeSelfSignedContext() {
  const Key key(EVP_EC_gen("P-256"));
  if (!key) return nullptr;
  const Certificate cert = MakeCertificate("127.0.0.1", key.get(), nullptr, key.get(), false);
  return cert ? MakeContext(cert.get(), key.get()) : nullptr;
}

std::string ToPem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A context that presents a certificate for 127.0.0.1 from a fresh CA, whose certificate goes to
// *caPem.
Context MakeIssuedContext(std::string* caPem) {
  const Key caKey(EVP_EC_gen("P-256"));
  const Key key(EVP_EC_gen("P-256"));
  if (!caKey || !key) return nullptr;
  const Certificate ca =
      MakeCertificate("Downloader Test TLS CA", caKey.get(), nullptr, caKey.get(), true);
  if (!ca) return nullptr;
  const Certificate cert = MakeCertificate("127.0.0.1", key.get(), ca.get(), caKey.get(), false);
  if (!cert) return nullptr;
  *caPem = ToPem(ca.get());
  return caPem->empty() ? nullptr : MakeContext(cert.get(), key.get());
}

bool WaitReadable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  return ::poll(fds, 2, kWaitMs) > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0 &&
         (fds[1].revents & POLLIN) == 0;
}

}  // namespace

struct TlsServer::State {
  Fd listener;
  Fd wake;
  Context ctx;
  std::uint16_t backend = 0;  // the HttpServer's port; 0 for none
  std::thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable served;
  bool serving = false;  // a connection has been accepted and is being served
  std::vector<std::string> handshakes;
  std::vector<std::string> clearText;

  void AcceptLoop();
  void WaitServed() const;
  void Serve(int fd);
  std::string Handshake(SSL* ssl);
  void Relay(SSL* ssl, int client) const;
};

TlsServer::TlsServer() : state_(std::make_shared<State>()) {
  state_->ctx = MakeSelfSignedContext();
  Listen();
}

TlsServer::TlsServer(const HttpServer& backend) : state_(std::make_shared<State>()) {
  state_->ctx = MakeIssuedContext(&caPem_);
  state_->backend = backend.port();
  Listen();
}

void TlsServer::Listen() {
  state_->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state_->ctx || state_->wake.get() < 0)
    throw std::runtime_error("test TLS server: cannot be set up");
  state_->listener = ListenOnLoopback(16, port_, "test TLS server");
  state_->acceptor = std::thread([state = state_] { state->AcceptLoop(); });
}

TlsServer::~TlsServer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(state_->wake.get(), &one, sizeof one);
  state_->acceptor.join();
}

std::string TlsServer::Url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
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
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    {
      const Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.get() < 0) continue;
      {
        std::lock_guard lock(mutex);
        serving = true;
      }
      Serve(connection.get());
    }
    {
      std::lock_guard lock(mutex);
      serving = false;
    }
    served.notify_all();
  }
}

void TlsServer::State::Serve(int fd) {
  if (!WaitReadable(fd, wake.get())) return;
  char first[4096];
  const ssize_t got = ::recv(fd, first, sizeof first, MSG_PEEK);
  if (got <= 0) return;
  if (static_cast<unsigned char>(first[0]) != kHandshakeRecord) {
    std::lock_guard lock(mutex);
    clearText.emplace_back(first, static_cast<std::size_t>(got));
    return;
  }
  const timeval limit{kWaitMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  std::string ended = ssl && SSL_set_fd(ssl.get(), fd) == 1 ? Handshake(ssl.get()) : "no TLS session";
  const bool completed = ended == "completed";
  {
    std::lock_guard lock(mutex);
    handshakes.push_back(std::move(ended));
  }
  if (completed && backend != 0) Relay(ssl.get(), fd);
  if (completed) SSL_shutdown(ssl.get());
}

// Runs the handshake to its end; why it did not complete ("completed" when it did).
std::string TlsServer::State::Handshake(SSL* ssl) {
  ERR_clear_error();
  if (SSL_accept(ssl) == 1) return "completed";
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  if (error == 0) return "connection closed";
  const char* reason = ERR_reason_error_string(error);
  return reason != nullptr ? reason : "unknown";
}

// Carries the client's requests to the backend and its answers back, until either side ends the
// connection or both stay silent for a while.
void TlsServer::State::Relay(SSL* ssl, int client) const {
  const Fd server = ConnectToLoopback(backend);
  if (server.get() < 0) return;
  char buffer[16 * 1024];
  for (;;) {
    if (SSL_pending(ssl) == 0) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (::poll(fds, 3, kWaitMs) <= 0 || (fds[2].revents & POLLIN)) break;
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(server.get(), buffer, sizeof buffer, 0);
        if (got <= 0 || SSL_write(ssl, buffer, static_cast<int>(got)) != got) break;
        continue;
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0 || !SendAll(server.get(), buffer, static_cast<std::size_t>(got))) break;
  }
}

}  // namespace testhttp
