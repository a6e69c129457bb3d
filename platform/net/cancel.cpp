#include "platform/net/cancel.h"

#include <algorithm>
#include <utility>

namespace platform::net {
namespace {
thread_local std::shared_ptr<TransferCancellation> t_cancellation;
}  // namespace

void TransferCancellation::Cancel() {
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  for (auto& [ticket, wake] : wakers_) wake();
}

int TransferCancellation::Register(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wakers_.emplace_back(++next_, std::move(wake));
  return next_;
}

void TransferCancellation::Unregister(int ticket) {
  std::lock_guard lock(mutex_);
  std::erase_if(wakers_, [ticket](const auto& entry) { return entry.first == ticket; });
}

ScopedTransferCancellation::ScopedTransferCancellation(
    std::shared_ptr<TransferCancellation> cancellation)
    : previous_(std::exchange(t_cancellation, std::move(cancellation))) {}

ScopedTransferCancellation::~ScopedTransferCancellation() { t_cancellation = std::move(previous_); }

std::shared_ptr<TransferCancellation> CurrentTransferCancellation() { return t_cancellation; }

bool TransfersCancelledOnThisThread() { return t_cancellation && t_cancellation->IsCancelled(); }

}  // namespace platform::net
