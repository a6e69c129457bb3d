#include "platform/net/transfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

namespace platform::net {
namespace {

// How much received data may wait for the reader before curl is paused. Small enough to stay in
// the processor's cache, large enough that curl runs rarely.
constexpr std::size_t kMaxBuffered = 256 * 1024;
constexpr long kReceiveBlock = 128 * 1024;
constexpr long kMaxRedirects = 10;
constexpr int kPollMs = 1000;

std::atomic<DWORD> g_connectMs{Timeouts{}.connectMs};
std::atomic<DWORD> g_receiveMs{Timeouts{}.receiveMs};

// The status number of a status line ("HTTP/1.1 200 OK", "HTTP/2 404"); 0 when there is none.
long ParseStatusLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// A response curl will not replace by another one on its own (by following a redirect, by
// answering a proxy's authentication request, or after an interim 1xx).
bool IsFinalStatus(long status) {
  return (status >= 200 && status < 300) || (status >= 400 && status != 407);
}

}  // namespace

void InitCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Timeouts DefaultTimeouts() { return Timeouts{g_connectMs.load(), g_receiveMs.load()}; }

void SetDefaultTimeouts(const Timeouts& timeouts) {
  g_connectMs.store(timeouts.connectMs);
  g_receiveMs.store(timeouts.receiveMs);
}

Transfer::Transfer(const TransferRequest& request) {
  InitCurl();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) {
    done_ = true;
    result_ = CURLE_OUT_OF_MEMORY;
    return;
  }
  const bool secure = request.url.starts_with("https:");
  curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request is never carried on over plain HTTP.
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBlock);

  for (const std::string& header : request.headers) {
    curl_slist* next = curl_slist_append(headers_, header.c_str());
    if (next != nullptr) headers_ = next;
  }
  if (headers_ != nullptr) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

  if (request.method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty()) {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  switch (request.proxyMode) {
    case ProxyMode::System:
      break;  // curl reads the environment itself
    case ProxyMode::None:
      curl_easy_setopt(easy_, CURLOPT_PROXY, "");
      break;
    case ProxyMode::Named:
      curl_easy_setopt(easy_, CURLOPT_PROXY, request.proxyUrl.c_str());
      // An empty list also keeps the environment's no_proxy from bypassing the named proxy.
      curl_easy_setopt(easy_, CURLOPT_NOPROXY, request.noProxy.c_str());
      break;
  }
  if (!request.proxyUser.empty()) {
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  }
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // The connect time-out covers the whole set-up (name, TCP, proxy tunnel, TLS); the receive
  // time-out is watched by RunUntil.
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connectMs));
  receiveTimeout_ = std::chrono::milliseconds(request.timeouts.receiveMs);

  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    done_ = true;
    result_ = CURLE_FAILED_INIT;
  }
}

Transfer::~Transfer() {
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  if (transfer->buffer_.size() - transfer->head_ >= kMaxBuffered) {
    transfer->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer->buffer_.insert(transfer->buffer_.end(), data, data + n);
  transfer->received_ = true;
  return n;
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  transfer->received_ = true;
  if (long status = ParseStatusLine(line); status != 0) {
    transfer->blockStatus_ = status;
  } else if (line == "\r\n" || line == "\n") {
    if (IsFinalStatus(transfer->blockStatus_)) transfer->finalHeaders_ = true;
  }
  return n;
}

void Transfer::CheckDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE) {
      done_ = true;
      result_ = message->data.result;
    }
  }
}

bool Transfer::Connected() const {
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return pretransfer > 0;
}

void Transfer::Fail(CURLcode result) {
  curl_multi_remove_handle(multi_, easy_);  // closes the connection
  done_ = true;
  result_ = result;
}

// Waits for the server only as long as the receive time-out allows: the time-out runs whenever
// the reader waits on a set-up connection and nothing arrives, which is the time the server takes.
template <class Ready>
void Transfer::RunUntil(Ready ready) {
  using Clock = std::chrono::steady_clock;
  auto lastArrival = Clock::now();
  while (!done_) {
    int running = 0;
    received_ = false;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) return Fail(CURLE_FAILED_INIT);
    CheckDone();
    if (done_ || ready()) return;
    const auto now = Clock::now();
    if (received_ || !Connected()) {
      lastArrival = now;  // the connect time-out covers the set-up
    } else if (now - lastArrival >= receiveTimeout_) {
      return Fail(CURLE_OPERATION_TIMEDOUT);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        receiveTimeout_ - (now - lastArrival));
    const int waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 1, kPollMs));
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

CURLcode Transfer::WaitForResponse() {
  RunUntil([this] { return finalHeaders_ || HasData(); });
  if (finalHeaders_ || HasData()) return CURLE_OK;
  return result_;
}

CURLcode Transfer::ReadSlow(void* out, std::size_t size, std::size_t* got) {
  buffer_.clear();
  head_ = 0;
  if (paused_) {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // hands the held-back block to OnBody at once
  }
  RunUntil([this] { return HasData(); });
  if (!HasData()) {
    *got = 0;
    return result_;
  }
  return Read(out, size, got);
}

long Transfer::Status() const {
  if (easy_ == nullptr) return 0;
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {
    long tunnel = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (tunnel != 0 && tunnel != 200) status = tunnel;
  }
  return status;
}

long long Transfer::ContentLength() const {
  if (easy_ == nullptr) return -1;
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

}  // namespace platform::net
