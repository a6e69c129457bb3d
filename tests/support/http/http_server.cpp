/*
 * Runs a loopback HTTP/1.1 server whose answers come from a route table, then an optional handler,
 * then a 404. The constructor opens the listener and an eventfd and starts an acceptor thread that
 * polls both. Each accepted socket gets its own thread, which reads one request, records it under
 * the shared mutex, and writes a head and a body shaped by the Response's framing, repetition and
 * fault. The destructor writes to the eventfd, which wakes the acceptor and every WaitForStop,
 * then shuts down still-open sockets and joins every thread. The acceptor holds its own shared_ptr
 * to State; connection threads use a raw pointer and are joined before the destructor returns.
 */
#include "tests/support/http/http_server.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <stdexcept>
#include <thread>

#include "tests/support/http/loopback_socket.h"

namespace testhttp {
namespace {

// Heads larger than this make ReadRequest give up; the size is checked before each recv, so the
// buffer can pass it by up to one 4096-byte read.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr auto kStallLimit = std::chrono::seconds(120);  // a stalled body gives up by itself

// Strings of different lengths are unequal without comparing characters; the cast to unsigned char
// keeps tolower defined for bytes above 127.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs from both ends, and also a trailing carriage return, so " text/plain"
// becomes "text/plain".
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Reason phrase for the status line; codes outside this list get the generic "Status".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

// Linear scan in arrival order, so with duplicate headers the first wins; a missing header and an
// empty one both give an empty string.
std::string Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

std::string Request::Path() const {
  std::string_view path = target;
  if (std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
    std::size_t slash = path.find('/', scheme + 3);
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  return std::string(path.substr(0, path.find('?')));
}

// Redirect and ProxyAuthRequired start from this, so they also carry Content-Type text/plain and
// the default ContentLength framing.
Response Response::Text(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  response.headers.emplace_back("Content-Type", "text/plain");
  return response;
}

Response Response::Redirect(int status, std::string location) {
  Response response = Text(status, "moved\n");
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

Response Response::ProxyAuthRequired() {
  Response response = Text(407, "proxy credentials required\n");
  response.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"test\"");
  return response;
}

// State shared by the server object and all its threads. routes, handler, requests and connections
// are guarded by mutex; stopping is atomic and wake is only written and polled, so both are read
// without the lock.
struct HttpServer::State {
  Fd listener;
  Fd wake;  // readable once the server stops
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  // Mutable so that the const Requests() and RequestCount() can lock it.
  mutable std::mutex mutex;
  std::map<std::string, Response> routes;
  Handler handler;
  std::vector<Request> requests;
  struct Connection {
    int fd;
    std::thread thread;
  };
  // A std::list so each connection thread can hold an iterator to its own element while the
  // acceptor appends others; list iterators stay valid across insertions.
  std::list<Connection> connections;

  void AcceptLoop();
  void Serve(std::list<Connection>::iterator connection);
  void Respond(int fd);
  bool ReadRequest(int fd, Request& request);
  Response Answer(const Request& request);
  bool SendBody(int fd, const Response& response, std::uint64_t limit);
  bool SendFile(int fd, const std::filesystem::path& path, std::uint64_t limit);
  void WaitForStop(int fd, std::chrono::milliseconds limit);
};

// The listener is bound before the acceptor starts, so port_ is set by the time the constructor
// returns and Url() works at once. The lambda copies state_, keeping State alive for the acceptor.
HttpServer::HttpServer() : state_(std::make_shared<State>()) {
  state_->listener = ListenOnLoopback(64, port_, "test HTTP server");
  state_->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (state_->wake.get() < 0) throw std::runtime_error("test HTTP server: no event");
  state_->acceptor = std::thread([state = state_] { state->AcceptLoop(); });
}

HttpServer::~HttpServer() {
  // Order matters: stopping is set and the eventfd written before joining the acceptor, so no
  // connection is added after the list is swapped out below. The eventfd counter is never read
  // back, so every later poll on it returns at once.
  state_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(state_->wake.get(), &one, sizeof one);
  state_->acceptor.join();
  std::list<State::Connection> connections;
  {
    std::lock_guard lock(state_->mutex);
    for (auto& connection : state_->connections)
      if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    connections.swap(state_->connections);
  }
  // Joined outside the lock, because each Serve takes the mutex once more before it exits.
  for (auto& connection : connections) connection.thread.join();
}

std::string HttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::string HttpServer::Url(std::string_view path) const {
  return "http://" + HostPort() + std::string(path);
}

// Replaces any earlier Response for the same path; Answer returns the route by value, so one route
// can answer any number of requests.
void HttpServer::Serve(std::string path, Response response) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(path)] = std::move(response);
}

// The handler runs while Answer holds the mutex, so it must not call Serve, SetHandler, Requests
// or RequestCount, which would lock the same mutex again.
void HttpServer::SetHandler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

// Returns a copy, so the caller can read it while connections keep recording.
std::vector<Request> HttpServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t HttpServer::RequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

// Polls the listener and the eventfd together with no timeout; the stop checks come before the
// accept, so once stop is signalled no pending connection is taken.
void HttpServer::State::AcceptLoop() {
  while (!stopping) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    // A poll error other than an interrupted call ends the loop; on EINTR revents stays 0 and the
    // loop goes round again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped rather than ending the loop.
    if (fd < 0) continue;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex);
    // The element is inserted and its thread assigned under the same lock, so the destructor only
    // ever sees entries with a joinable thread.
    auto connection = connections.insert(connections.end(), {fd, {}});
    connection->thread = std::thread([this, connection] { Serve(connection); });
  }
}

// Connection threads never remove their list element; it stays until the destructor joins it, so
// the list grows by one per connection over the server's life.
void HttpServer::State::Serve(std::list<Connection>::iterator connection) {
  Respond(connection->fd);
  int fd = -1;
  {
    std::lock_guard lock(mutex);  // the destructor no longer shuts it down once it is closed
    fd = std::exchange(connection->fd, -1);
  }
  ::close(fd);
}

// Serves exactly one request per connection, matching the Connection: close header. The request is
// recorded before Answer runs, so it is counted even when the response is delayed or faulty.
void HttpServer::State::Respond(int fd) {
  Request request;
  // A connection that closes early, sends more than kMaxHeaderBytes of head, or does not begin
  // with an uppercase letter is dropped unanswered and unrecorded.
  if (!ReadRequest(fd, request)) return;
  Response response;
  {
    std::lock_guard lock(mutex);
    requests.push_back(request);
  }
  response = Answer(request);
  // The delay ends early when the client closes or the server stops; on stop nothing at all is
  // sent.
  if (response.delay.count() > 0) {
    WaitForStop(fd, response.delay);
    if (stopping) return;
  }

  // Example: repeatedSize 10000 with body "abc" sends 10000 bytes, "abcabc...a"; with repeatedSize
  // 0 the body goes out once. A file overrides both with its size on disk, or 0 when stat fails.
  std::uint64_t bodySize =
      response.repeatedSize != 0 ? response.repeatedSize : response.body.size();
  if (!response.file.empty()) {
    struct stat info{};
    bodySize = ::stat(response.file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size)
                                                         : 0;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                     "\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // contentLength changes only what is announced, not what is sent, so a test can announce more or
  // fewer bytes than follow. CloseDelimited adds neither length header.
  if (response.framing == Framing::ContentLength)
    head += "Content-Length: " +
            (response.contentLength ? std::to_string(*response.contentLength)
                                    : std::to_string(bodySize)) +
            "\r\n";
  if (response.framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "\r\n";
  // A send failure means the client has gone, so the thread returns and Serve closes the socket.
  if (!SendAll(fd, head.data(), head.size())) return;

  // Example: faultAfter 500 on a 2000-byte body sends 500 bytes; faultAfter 5000 sends all 2000,
  // so the fault then follows a complete body.
  const bool faulty = response.fault != Fault::None;
  const std::uint64_t limit =
      faulty ? std::min<std::uint64_t>(response.faultAfter, bodySize) : bodySize;
  // HEAD gets the head, with its announced length, but no body.
  if (request.method != "HEAD" && !SendBody(fd, response, limit)) return;
  // A faulty chunked body never gets its terminating zero-length chunk, so the client sees the
  // body end early.
  if (!faulty && response.framing == Framing::Chunked) SendAll(fd, "0\r\n\r\n", 5);

  switch (response.fault) {
    case Fault::None:
    case Fault::CutShort:
      ::shutdown(fd, SHUT_WR);
      WaitForStop(fd, std::chrono::seconds(5));  // let the client read to the end first
      break;
    case Fault::Reset: {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the bytes arrive first
      // Linger on with a zero timeout makes the close in Serve send a reset instead of a normal
      // close.
      linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
    case Fault::Stall:
      // Keeps the socket open with nothing more to send, until kStallLimit passes, the client
      // closes or the server stops.
      WaitForStop(fd, kStallLimit);
      break;
  }
}

// Reads up to the blank line ending the head, parses the request line and headers, then reads and
// discards as many body bytes as Content-Length announces. Returns false, with request possibly
// half filled, on malformed or cut-off input.
bool HttpServer::State::ReadRequest(int fd, Request& request) {
  std::string data;
  std::size_t end = std::string::npos;
  char chunk[4096];
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHeaderBytes) return false;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(got));
    if (data.front() < 'A' || data.front() > 'Z') return false;  // not HTTP (a TLS hello, say)
  }
  // text stops before the "\r\n\r\n"; bytes after it in data already belong to the body.
  std::string_view text(data.data(), end);
  std::size_t lineEnd = text.find("\r\n");
  std::string_view line = text.substr(0, lineEnd);
  std::size_t first = line.find(' ');
  // With no first space, first + 1 wraps to 0 and second is searched from the start, but the npos
  // check on first still rejects the line.
  std::size_t second = line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  request.method = std::string(line.substr(0, first));
  // Example: "GET /a?b HTTP/1.1" has spaces at 3 and 8, giving method "GET" and target "/a?b"; the
  // version is ignored.
  request.target = std::string(line.substr(first + 1, second - first - 1));
  // Each pass steps past the previous line's CRLF; the last header line has no CRLF inside text,
  // so lineEnd becomes npos and substr takes the rest. Lines without a colon are skipped.
  while (lineEnd != std::string_view::npos) {
    text.remove_prefix(lineEnd + 2);
    lineEnd = text.find("\r\n");
    std::string_view header = text.substr(0, lineEnd);
    std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(Trim(header.substr(0, colon))),
                                 std::string(Trim(header.substr(colon + 1))));
  }
  // A request body is read and dropped.
  long long remaining = std::atoll(request.Header("Content-Length").c_str());
  // Body bytes that came with the head count toward Content-Length: 100 announced with 30 already
  // read leaves 70. A missing or non-numeric header gives 0, and surplus bytes make remaining
  // negative, so nothing more is read.
  remaining -= static_cast<long long>(data.size() - end - 4);
  while (remaining > 0) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    remaining -= got;
  }
  return true;
}

// A route wins over the handler, and the handler over the 404. The lock is held while the handler
// runs, so handlers run one at a time across all connections.
Response HttpServer::State::Answer(const Request& request) {
  std::lock_guard lock(mutex);
  // Routes match on Path(), so a query, or the scheme and host of a proxy-form target, does not
  // affect matching.
  if (auto route = routes.find(request.Path()); route != routes.end()) return route->second;
  if (handler) return handler(request);
  return Response::Text(404, "not found\n");
}

// Sends `limit` bytes of the body (of `body` over and over for a repeated one), in chunks of 1000
// bytes when chunked.
bool HttpServer::State::SendBody(int fd, const Response& response, std::uint64_t limit) {
  // A file is sent by SendFile and takes precedence over body and repeatedSize.
  if (!response.file.empty()) return SendFile(fd, response.file, limit);
  const std::string& body = response.body;
  if (limit == 0) return true;
  if (body.empty()) return false;  // nothing to repeat
  constexpr std::size_t kChunk = 1000;
  const bool chunked = response.framing == Framing::Chunked;
  for (std::uint64_t offset = 0; offset < limit;) {
    // start wraps around the body. Example: body "abcde", limit 12 sends "abcde", "abcde", "ab". A
    // chunked 2500-byte body goes out in chunks of 1000, 1000 and 500 before wrapping.
    const std::size_t start = static_cast<std::size_t>(offset % body.size());
    std::size_t n = body.size() - start;
    if (chunked) n = std::min(n, kChunk);
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - offset));
    if (chunked) {
      char size[32];
      // Chunk sizes are written in hexadecimal, so 1000 goes out as "3e8".
      const int length = std::snprintf(size, sizeof size, "%zx\r\n", n);
      if (!SendAll(fd, size, static_cast<std::size_t>(length))) return false;
    }
    if (!SendAll(fd, body.data() + start, n)) return false;
    if (chunked && !SendAll(fd, "\r\n", 2)) return false;
    offset += n;
  }
  return true;
}

// sendfile advances offset itself, so each pass sends only the remainder; a 0 return, as from a
// file shorter than limit, counts as failure.
bool HttpServer::State::SendFile(int fd, const std::filesystem::path& path, std::uint64_t limit) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  off_t offset = 0;
  while (static_cast<std::uint64_t>(offset) < limit) {
    ssize_t sent = ::sendfile(fd, file.get(), &offset,
                              static_cast<std::size_t>(limit - static_cast<std::uint64_t>(offset)));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
  }
  return true;
}

// Waits until the server stops, the client closes its end, or `limit` has passed.
void HttpServer::State::WaitForStop(int fd, std::chrono::milliseconds limit) {
  // Data the client sends is read and thrown away; only a recv of 0 or an error counts as the
  // client closing.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char sink[4096];
  while (!stopping) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    // A timeout or interrupted poll loops to recompute the time left, so the whole wait stays
    // bounded by limit.
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return;
    }
  }
}

namespace {

// A socket bound to a free port of the loopback address, without SO_REUSEADDR so that no other
// socket can share the port; an invalid Fd when the address cannot be used.
Fd BoundToFreePort(Loopback address, std::uint16_t& port) {
  // Port 0 lets bind pick a free port; getsockname writes the chosen address back into loopback so
  // Port() can read it.
  LoopbackAddress loopback(address, 0);
  Fd fd(::socket(loopback.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t length = loopback.Length();
  if (fd.get() < 0 || ::bind(fd.get(), loopback.Get(), loopback.Length()) != 0 ||
      ::getsockname(fd.get(), loopback.Get(), &length) != 0)
    return Fd();
  port = loopback.Port();
  return fd;
}

}  // namespace

std::uint16_t FreeLoopbackPort(Loopback address) {
  std::uint16_t port = 0;
  // The returned Fd is destroyed at the end of this expression, closing the socket and freeing the
  // port before its number is returned.
  return BoundToFreePort(address, port).get() < 0 ? 0 : port;
}

RefusingPort::RefusingPort() {
  // Release keeps the socket open past the temporary Fd; the destructor closes it, which frees the
  // port.
  fd_ = BoundToFreePort(Loopback::V4, port_).Release();
  if (fd_ < 0) throw std::runtime_error("no free port on 127.0.0.1");
}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::HostPort() const { return LoopbackHostPort(Loopback::V4, port_); }

std::string RefusingPort::Url(std::string_view path) const {
  return "http://" + HostPort() + std::string(path);
}

std::string LoopbackHostPort(Loopback address, std::uint16_t port) {
  return (address == Loopback::V6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
}

}  // namespace testhttp
