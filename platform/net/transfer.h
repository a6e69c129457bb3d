// One HTTP transfer over libcurl. A worker thread of the transfer runs curl and fills a ring
// buffer; the reader takes bytes out of it in whatever slices it likes. Receiving from the
// socket thus runs beside the reader's own work, and a read that finds bytes waiting is a copy
// and nothing else. Both the request handles and the URL download read through it. Internal to
// platform/net.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/cancel.h"
#include "platform/types/win_types.h"

namespace platform::net {

struct Timeouts {
  DWORD connectMs = 60'000;
  DWORD receiveMs = 30'000;
};

// The process-wide defaults that new sessions and URL downloads start with.
Timeouts DefaultTimeouts();
void SetDefaultTimeouts(const Timeouts& timeouts);

enum class ProxyMode {
  None,
  Named,  // exactly `proxyUrl`, bypassed only for the hosts in `noProxy`
};

struct TransferRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string userAgent;
  ProxyMode proxyMode = ProxyMode::None;
  std::string proxyUrl;
  std::string noProxy;
  std::string proxyUser;  // proxy credentials only; the origin never sees them
  std::string proxyPassword;
  bool followRedirects = true;
  Timeouts timeouts;
};

class Transfer {
 public:
  explicit Transfer(const TransferRequest& request);  // starts the transfer
  ~Transfer();                                         // stops it
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Waits until the final response's headers (or its first body bytes) arrived or the transfer
  // ended. CURLE_OK when there is a response to read, whatever its status.
  CURLcode WaitForResponse();

  // The HTTP status of the response (or of a proxy's refusal to open a tunnel); 0 when none.
  long Status() const { return status_.load(std::memory_order_acquire); }
  // The announced body length, -1 when none was announced.
  long long ContentLength() const { return length_.load(std::memory_order_acquire); }

  // Copies `size` body bytes into `out`, waiting for them as needed; fewer only where the body
  // ends. CURLE_OK with *got == 0 at the end of the body; an error once everything received
  // before it was read.
  CURLcode Read(void* out, std::size_t size, std::size_t* got) {
    if (limit_ - read_ < size) return ReadSlow(out, size, got, Fill::Whole);
    Take(static_cast<char*>(out), size);
    *got = size;
    return CURLE_OK;
  }

  // Like Read, but returns as soon as any bytes are there: for a reader that reports progress
  // as the body arrives.
  CURLcode ReadArrived(void* out, std::size_t size, std::size_t* got) {
    return ReadSlow(out, size, got, Fill::Arrived);
  }

 private:
  static constexpr std::size_t kRingSize = std::size_t{2} << 20;  // a power of two
  // The reader hands room back to the worker in steps of this size.
  static constexpr std::uint64_t kPublishStep = 64 * 1024;
  // A worker waiting for room sleeps until this much is free, so that a reader slower than the
  // network wakes it seldom.
  static constexpr std::uint64_t kResumeRoom = kRingSize / 4;

  // Copies `n` bytes that are known to be in the ring.
  void Take(char* out, std::size_t n) {
    const std::size_t offset = static_cast<std::size_t>(read_ & (kRingSize - 1));
    const std::size_t first = std::min(n, kRingSize - offset);
    std::memcpy(out, ring_.get() + offset, first);
    if (n > first) std::memcpy(out + first, ring_.get(), n - first);
    read_ += n;
    if (read_ - published_ >= kPublishStep) PublishRead();
  }

  // Worker side.
  void Run();
  void Finish(CURLcode result);
  bool Connected() const;
  std::size_t Append(const char* data, std::size_t size);
  void RecordResponse();
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

  // Reader side.
  enum class Fill { Whole, Arrived };
  CURLcode ReadSlow(void* out, std::size_t size, std::size_t* got, Fill fill);
  bool AwaitBytes(CURLcode* end);
  void PublishRead();

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::chrono::milliseconds receiveTimeout_{30'000};
  std::unique_ptr<char[]> ring_;

  // Written by the worker only.
  long blockStatus_ = 0;  // status line of the header block being received
  bool received_ = false;
  alignas(64) std::atomic<std::uint64_t> written_{0};  // bytes put into the ring so far

  // Written by the reader only.
  alignas(64) std::atomic<std::uint64_t> released_{0};  // bytes the reader has taken out
  std::uint64_t read_ = 0;                              // the reader's position
  std::uint64_t limit_ = 0;                             // what it knows to be written
  std::uint64_t published_ = 0;                         // last position stored in released_

  // Either side waits on these when it runs dry (reader) or out of room (worker).
  alignas(64) std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> readerWaiting_{false};
  std::atomic<bool> writerWaiting_{false};
  bool finalHeaders_ = false;  // guarded by mutex_
  bool done_ = false;          // guarded by mutex_
  bool stop_ = false;          // guarded by mutex_
  std::atomic<bool> stopping_{false};
  CURLcode result_ = CURLE_OK;  // guarded by mutex_; final once done_
  std::atomic<long> status_{0};
  std::atomic<long long> length_{-1};

  // The stop switch of the thread that started the transfer (see cancel.h), and our entry in it.
  std::shared_ptr<TransferCancellation> cancellation_;
  int cancelTicket_ = 0;

  std::thread worker_;
};

// Makes sure libcurl is initialised once for the process.
void InitCurl();

}  // namespace platform::net
