#include "platform/net/transfer.h"

#include <mutex>
#include <string_view>

#include "platform/net/url.h"

namespace platform::net {
namespace {

constexpr long kReceiveBlock = 128 * 1024;
constexpr int kSpins = 2000;  // a waiting side polls this often before it sleeps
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

namespace {

// What is asked for: URL, method, headers, body, redirects.
curl_slist* SetRequestOptions(CURL* easy, const TransferRequest& request) {
  const bool secure = IsSecureUrl(request.url);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request is never carried on over plain HTTP.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, request.userAgent.c_str());

  curl_slist* headers = nullptr;
  for (const std::string& header : request.headers) {
    curl_slist* next = curl_slist_append(headers, header.c_str());
    if (next != nullptr) headers = next;
  }
  if (headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return headers;
}

// Which proxy, and its credentials. curl's own reading of the environment is always overruled:
// the caller decides.
void SetProxyOptions(CURL* easy, const TransferRequest& request) {
  if (request.proxyMode == ProxyMode::Named) {
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxyUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, request.noProxy.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
  if (!request.proxyUser.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  }
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

}  // namespace

Transfer::Transfer(const TransferRequest& request) {
  InitCurl();
  ring_ = std::make_unique_for_overwrite<char[]>(kRingSize);
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) {
    done_ = true;
    result_ = CURLE_OUT_OF_MEMORY;
    return;
  }
  headers_ = SetRequestOptions(easy_, request);
  SetProxyOptions(easy_, request);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBlock);
  // The connect time-out covers the whole set-up (name, TCP, proxy tunnel, TLS); the receive
  // time-out is watched by Run().
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connectMs));
  receiveTimeout_ = std::chrono::milliseconds(request.timeouts.receiveMs);

  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

  cancellation_ = CurrentTransferCancellation();
  if (cancellation_) {
    // Registered before the flag is read, so a Cancel() in between still wakes the worker.
    cancelTicket_ = cancellation_->Register([multi = multi_] { curl_multi_wakeup(multi); });
    if (cancellation_->IsCancelled()) {
      done_ = true;
      result_ = CURLE_ABORTED_BY_CALLBACK;
      return;
    }
  }

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    done_ = true;
    result_ = CURLE_FAILED_INIT;
    return;
  }
  worker_ = std::thread([this] { Run(); });
}

Transfer::~Transfer() {
  if (worker_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopping_.store(true);
    changed_.notify_all();
    curl_multi_wakeup(multi_);
    worker_.join();
  }
  if (cancellation_) cancellation_->Unregister(cancelTicket_);
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
}

// ---- Worker ------------------------------------------------------------------------------------

// Runs curl until the transfer ends. Once the connection is set up, the receive time-out runs
// while nothing arrives; time spent waiting for the reader to make room does not count.
void Transfer::Run() {
  using Clock = std::chrono::steady_clock;
  auto lastArrival = Clock::now();
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed) || (cancellation_ && cancellation_->IsCancelled()))
      return Finish(CURLE_ABORTED_BY_CALLBACK);
    int running = 0;
    received_ = false;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) return Finish(CURLE_FAILED_INIT);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left))
      if (message->msg == CURLMSG_DONE) return Finish(message->data.result);
    const auto now = Clock::now();
    if (received_ || !Connected()) {
      lastArrival = now;  // the connect time-out covers the set-up
    } else if (now - lastArrival >= receiveTimeout_) {
      return Finish(CURLE_OPERATION_TIMEDOUT);
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        receiveTimeout_ - (now - lastArrival));
    const int waitMs = static_cast<int>(std::clamp<long long>(remaining.count() + 1, 1, kPollMs));
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

void Transfer::Finish(CURLcode result) {
  RecordResponse();
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    result_ = result;
  }
  changed_.notify_all();
}

bool Transfer::Connected() const {
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  return pretransfer > 0;
}

void Transfer::RecordResponse() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {
    long tunnel = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (tunnel != 0 && tunnel != 200) status = tunnel;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  status_.store(status, std::memory_order_release);
  length_.store(length, std::memory_order_release);
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  transfer->received_ = true;
  if (long status = ParseStatusLine(line); status != 0) {
    transfer->blockStatus_ = status;
  } else if (line == "\r\n" || line == "\n") {
    transfer->RecordResponse();
    if (IsFinalStatus(transfer->blockStatus_)) {
      {
        std::lock_guard lock(transfer->mutex_);
        transfer->finalHeaders_ = true;
      }
      transfer->changed_.notify_all();
    }
  }
  return n;
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  return static_cast<Transfer*>(self)->Append(data, size * count);
}

// Copies a received block into the ring, waiting for room as needed. 0 (which makes curl give up)
// when the transfer is being stopped.
std::size_t Transfer::Append(const char* data, std::size_t size) {
  received_ = true;
  std::uint64_t written = written_.load(std::memory_order_relaxed);
  std::size_t copied = 0;
  while (copied < size) {
    const std::uint64_t room = kRingSize - (written - released_.load(std::memory_order_acquire));
    if (room == 0) {
      std::unique_lock lock(mutex_);
      writerWaiting_.store(true);
      changed_.wait(
          lock, [&] { return stop_ || kRingSize - (written - released_.load()) >= kResumeRoom; });
      writerWaiting_.store(false, std::memory_order_relaxed);
      if (stop_) return 0;
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, size - copied));
    const std::size_t offset = static_cast<std::size_t>(written & (kRingSize - 1));
    const std::size_t first = std::min(n, kRingSize - offset);
    std::memcpy(ring_.get() + offset, data + copied, first);
    if (n > first) std::memcpy(ring_.get(), data + copied + first, n - first);
    written += n;
    copied += n;
    written_.store(written);  // sequentially consistent: pairs with readerWaiting_
    if (readerWaiting_.load()) {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }
  return size;
}

// ---- Reader ------------------------------------------------------------------------------------

CURLcode Transfer::WaitForResponse() {
  std::unique_lock lock(mutex_);
  readerWaiting_.store(true);
  changed_.wait(lock, [this] { return finalHeaders_ || done_ || written_.load() > 0; });
  readerWaiting_.store(false, std::memory_order_relaxed);
  if (finalHeaders_ || written_.load() > 0) return CURLE_OK;
  return result_;
}

void Transfer::PublishRead() {
  published_ = read_;
  released_.store(read_);  // sequentially consistent: pairs with writerWaiting_
  if (writerWaiting_.load() && kRingSize - (written_.load() - read_) >= kResumeRoom) {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

CURLcode Transfer::ReadSlow(void* out, std::size_t size, std::size_t* got, Fill fill) {
  auto* to = static_cast<char*>(out);
  std::size_t copied = 0;
  for (;;) {
    limit_ = written_.load(std::memory_order_acquire);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, limit_ - read_));
    Take(to + copied, n);
    copied += n;
    if (copied == size || (fill == Fill::Arrived && copied > 0)) break;
    CURLcode end = CURLE_OK;
    if (!AwaitBytes(&end)) {
      // What came before the end is this read's; an early end is the next read's result.
      *got = copied;
      return copied > 0 ? CURLE_OK : end;
    }
  }
  *got = copied;
  return CURLE_OK;
}

// Waits until the ring holds unread bytes (true) or the transfer has ended without more (false,
// with how it ended in *end).
bool Transfer::AwaitBytes(CURLcode* end) {
  PublishRead();  // everything is read: the whole ring is the worker's again
  for (int i = 0; i < kSpins; ++i) {
    if (written_.load(std::memory_order_acquire) != read_) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::unique_lock lock(mutex_);
  readerWaiting_.store(true);
  changed_.wait(lock, [this] { return done_ || written_.load() != read_; });
  readerWaiting_.store(false, std::memory_order_relaxed);
  if (written_.load(std::memory_order_acquire) != read_) return true;
  *end = result_;
  return false;
}

}  // namespace platform::net
