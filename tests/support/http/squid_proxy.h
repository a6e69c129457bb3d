// A real squid on a free loopback port that demands Basic credentials (407 for missing and for
// wrong ones) and caches nothing. Started by the constructor, stopped by the destructor; its
// files live in a temporary folder of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/http/http_server.h"
#include "tests/support/scratch/scratch.h"

namespace testhttp {

class SquidProxy {
 public:
  // Listens on the loopback address of that family. Throws std::runtime_error when squid cannot
  // be started.
  SquidProxy(std::string user, std::string password, Loopback address = Loopback::V4);
  ~SquidProxy();
  SquidProxy(const SquidProxy&) = delete;
  SquidProxy& operator=(const SquidProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string HostPort() const { return LoopbackHostPort(address_, port_); }
  std::string Url() const { return "http://" + HostPort(); }

  // The access log so far, one line per request ("... TCP_DENIED/407 ... GET url user ...").
  std::string AccessLog() const;
  // Squid logs a request once it is over, which can be just after its client got the answer:
  // the access log as soon as it satisfies `ready`, or as it is after `timeout`.
  std::string AccessLogWhen(const std::function<bool(const std::string&)>& ready,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  static bool Installed();

 private:
  bool Start();
  void Stop();
  std::filesystem::path CacheLogFile() const;
  std::string CacheLog() const;

  testing_support::ScratchFolder folder_;
  std::string user_;
  std::string password_;
  Loopback address_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testhttp
