// A FIFO standing where a test expects a file to read. Opening a FIFO for reading waits for a
// writer; should the code under test do that, a watchdog releases it after a few seconds by
// opening the FIFO for writing, so the fault shows as a failed test (Released()) and not a hang.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

class FifoTrap {
 public:
  explicit FifoTrap(const std::filesystem::path& path) : path_(path.string()) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path_);
    watchdog_ = std::thread([this] { Watch(); });
  }
  ~FifoTrap() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
  }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;

  // True when some reader had to be released from the FIFO.
  bool Released() const { return released_; }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) {
      // Succeeds only while a reader has it open: that reader then sees the end of the data.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released_ = true;
        ::close(fd);
      }
    }
  }

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> released_{false};
  std::thread watchdog_;
};

}  // namespace testing_support
