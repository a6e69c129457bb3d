// Stopping transfers from another thread. A program that closes while a download runs on a
// worker thread attaches a TransferCancellation to that thread; Cancel() then ends every transfer
// the thread has running (within moments, also one that waits for a silent server) and makes
// every later one fail at once: the request calls with ERROR_INTERNET_OPERATION_CANCELLED, the
// URL download with E_ABORT.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::net {

class TransferCancellation {
 public:
  TransferCancellation() = default;
  TransferCancellation(const TransferCancellation&) = delete;
  TransferCancellation& operator=(const TransferCancellation&) = delete;

  // Any thread. Cannot be undone.
  void Cancel();
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // For the transfers themselves: `wake` is called (on the cancelling thread) when Cancel()
  // runs while the transfer is registered. Returns a number for Unregister.
  int Register(std::function<void()> wake);
  void Unregister(int ticket);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  int next_ = 0;
  std::vector<std::pair<int, std::function<void()>>> wakers_;  // guarded by mutex_
};

// Attaches `cancellation` to the calling thread for the guard's lifetime (the previous one
// comes back afterwards). Transfers started on the thread meanwhile obey it.
class ScopedTransferCancellation {
 public:
  explicit ScopedTransferCancellation(std::shared_ptr<TransferCancellation> cancellation);
  ~ScopedTransferCancellation();
  ScopedTransferCancellation(const ScopedTransferCancellation&) = delete;
  ScopedTransferCancellation& operator=(const ScopedTransferCancellation&) = delete;

 private:
  std::shared_ptr<TransferCancellation> previous_;
};

// The cancellation attached to the calling thread; null when none is.
std::shared_ptr<TransferCancellation> CurrentTransferCancellation();
// True when the calling thread's transfers have been cancelled.
bool TransfersCancelledOnThisThread();

}  // namespace platform::net
