// One HTTP transfer over libcurl, read by pulling: the caller asks for bytes and the transfer runs
// on the caller's thread only as far as needed to give them. Both the request handles and the URL
// download read through it. Internal to platform/net.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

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
  System,  // the environment's http_proxy / https_proxy / all_proxy / no_proxy
  None,
  Named,   // exactly `proxyUrl`, bypassed only for the hosts in `noProxy`
};

struct TransferRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string userAgent;
  ProxyMode proxyMode = ProxyMode::System;
  std::string proxyUrl;
  std::string noProxy;
  std::string proxyUser;  // proxy credentials only; the origin never sees them
  std::string proxyPassword;
  bool followRedirects = true;
  Timeouts timeouts;
};

class Transfer {
 public:
  explicit Transfer(const TransferRequest& request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs until the final response's headers (or its first body bytes) arrived or the transfer
  // ended. CURLE_OK when there is a response to read, whatever its status.
  CURLcode WaitForResponse();

  // The HTTP status of the response (or of a proxy's refusal to open a tunnel); 0 when none.
  long Status() const;
  // The announced body length, -1 when none was announced.
  long long ContentLength() const;

  // Copies up to `size` body bytes into `out`. CURLE_OK with *got == 0 at the end of the body;
  // an error once everything received before it was read.
  CURLcode Read(void* out, std::size_t size, std::size_t* got) {
    if (head_ == buffer_.size()) return ReadSlow(out, size, got);
    std::size_t n = buffer_.size() - head_;
    if (n > size) n = size;
    std::memcpy(out, buffer_.data() + head_, n);
    head_ += n;
    *got = n;
    return CURLE_OK;
  }

  // Why the transfer ended; CURLE_OK while it runs or when it ended well.
  CURLcode Result() const { return result_; }

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

  CURLcode ReadSlow(void* out, std::size_t size, std::size_t* got);
  // Lets curl work, waiting for the socket between rounds, until ready() or the end.
  template <class Ready>
  void RunUntil(Ready ready);
  void CheckDone();
  bool Connected() const;
  void Fail(CURLcode result);
  bool HasData() const { return head_ < buffer_.size(); }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::vector<char> buffer_;  // received, not yet read, from head_ on
  std::size_t head_ = 0;
  bool paused_ = false;       // curl holds data back until the buffer is read
  bool finalHeaders_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  long blockStatus_ = 0;      // status line of the header block being received
  bool received_ = false;     // something arrived in the current round
  std::chrono::milliseconds receiveTimeout_{30'000};
};

// Makes sure libcurl is initialised once for the process.
void InitCurl();

}  // namespace platform::net
