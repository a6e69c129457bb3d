// A small HTTP/1.1 server on a free loopback port for tests and benchmarks, whose answers are data:
// each path gets a Response that may carry a fault (a body cut short, a reset connection, a stalled
// body, a wrong Content-Length, a delay) and whose body may repeat without end. Every request is
// recorded. One thread per connection; each response closes its connection. Requests in proxy
// form ("GET http://host/path") are served like any other, so the server can also stand in for a
// proxy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testhttp {

struct Request {
  std::string method;
  std::string target;  // as sent: "/path?query", or "http://host/path" through a proxy
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (case-insensitive), "" when there is none.
  std::string Header(std::string_view name) const;
  // The target without its query, and without scheme and host in proxy form.
  std::string Path() const;
};

enum class Fault {
  None,
  CutShort,  // send `faultAfter` body bytes, then close the connection
  Reset,     // send `faultAfter` body bytes, then reset the connection
  Stall,     // send `faultAfter` body bytes, then send nothing more until the client gives up
};

enum class Framing {
  ContentLength,   // "Content-Length: n" (n = contentLength when given, else the body's size)
  Chunked,         // "Transfer-Encoding: chunked"
  CloseDelimited,  // no length: the end of the connection ends the body
};

// A repeated body's size that no client waits for: the body ends when the client goes away.
inline constexpr std::uint64_t kEndless = UINT64_MAX;

struct Response {
  int status = 200;
  std::string body;
  std::filesystem::path file;  // when set, its contents are the body (sent with sendfile)
  // When not 0, `body` is sent over and over until this many bytes went out (kEndless: until the
  // client goes away). A Content-Length, when the framing has one, announces this size unless
  // contentLength says otherwise.
  std::uint64_t repeatedSize = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  Framing framing = Framing::ContentLength;
  std::optional<long long> contentLength;  // announce this length instead of the true one
  Fault fault = Fault::None;
  std::size_t faultAfter = 0;
  std::chrono::milliseconds delay{0};  // wait before answering

  static Response Text(int status, std::string body);
  static Response Redirect(int status, std::string location);
  // A proxy's demand for credentials (407 with a Basic challenge).
  static Response ProxyAuthRequired();
};

class HttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;

  HttpServer();  // listening on 127.0.0.1 at a free port
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string HostPort() const;              // "127.0.0.1:port"
  std::string Url(std::string_view path) const;  // "http://127.0.0.1:port" + path

  // Answers requests for `path` (matched against Request::Path()).
  void Serve(std::string path, Response response);
  // Answers every request that no Serve() path matches; without one they get 404.
  void SetHandler(Handler handler);

  std::vector<Request> Requests() const;
  std::size_t RequestCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

// The loopback address of each family: 127.0.0.1, ::1.
enum class Loopback { V4, V6 };

// A TCP port on the loopback address that was free at the time of the call, for peers that must
// be told a port before they bind it themselves: any socket may take it meanwhile, so such a peer
// must show that it got it. 0 when that address cannot be used (a machine without IPv6).
std::uint16_t FreeLoopbackPort(Loopback address = Loopback::V4);

// A port on 127.0.0.1 where nothing listens, for as long as this lives: it is bound without
// listening, so connections to it are refused and no other socket can take it. (A port that was
// merely free could be taken by a server of a test running beside, which would then answer.)
class RefusingPort {
 public:
  RefusingPort();  // throws std::runtime_error when it cannot bind
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }
  std::string HostPort() const;                  // "127.0.0.1:port"
  std::string Url(std::string_view path) const;  // "http://127.0.0.1:port" + path

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// "127.0.0.1:port" or "[::1]:port".
std::string LoopbackHostPort(Loopback address, std::uint16_t port);

}  // namespace testhttp
