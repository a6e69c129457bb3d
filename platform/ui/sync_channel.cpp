#include "platform/ui/sync_channel.h"

#include <chrono>
#include <thread>

namespace platform::ui {
namespace {

using Clock = std::chrono::steady_clock;

// The longest stretch the user-interface thread serves before its event loop gets a turn.
constexpr auto kSlice = std::chrono::milliseconds(4);
// How long the user-interface thread waits for the next message of a burst before it goes back
// to its event loop; a worker reporting progress sends again within a microsecond or two. After
// it woke a sleeping sender, it waits long enough for that thread to be scheduled again: else
// the sender would find the burst over, sleep again, and never get back into a burst.
constexpr auto kServeSpin = std::chrono::microseconds(50);
constexpr auto kServeSpinAfterWake = std::chrono::milliseconds(1);
// How long a sender spins for its result before it sleeps; longer when it had to wake the event
// loop, which takes a while to get to the message.
constexpr auto kSendSpin = std::chrono::microseconds(50);
constexpr auto kSendSpinAfterWake = std::chrono::microseconds(500);
// The clock is read once per this many messages of a burst.
constexpr unsigned kMessagesPerClockRead = 16;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `ready` for about `limit`; true as soon as it holds. The clock is first read after a
// few polls, so that the usual quick answer costs no clock read at all.
template <class Ready>
bool SpinUntil(Ready ready, Clock::duration limit) {
  constexpr unsigned kPollsPerClockRead = 64;
  Clock::time_point end{};
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    CpuRelax();
    if (i % kPollsPerClockRead == 0) {
      const auto now = Clock::now();
      if (i == kPollsPerClockRead) {
        end = now + limit;
      } else if (now >= end) {
        return ready();
      }
    }
  }
}

}  // namespace

void SyncChannel::Open(Handler handler, WakeFunction wake) {
  handler_ = handler;
  wake_ = wake;
  mailbox_.done.store(mailbox_.posted.load());
  arrived_.store(nullptr);
  queue_ = nullptr;
  mailboxInHandler_ = false;
  awake_.store(false);
  open_.store(true);
}

void SyncChannel::Close() {
  open_.store(false);
  for (;;) {
    if (const std::uint32_t posted = mailbox_.posted.load(); posted != mailbox_.done.load()) {
      mailbox_.result = 0;
      mailbox_.done.store(posted);
      Released();
    }
    while (Queued* queued = TakeQueued()) {
      queued->result = 0;
      queued->state.store(kDone);
      Released();
    }
    if (!mailboxTaken_.load() && queueingSenders_.load() == 0) break;
    // A sender let in before the close has yet to put its message in, or to return.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  awake_.store(false);
}

// ---- Senders -----------------------------------------------------------------------------------

// A sender announces itself (takes the mailbox, or counts itself in) before it reads `open_`, so
// that Close() either turns it away or waits for it.
LRESULT SyncChannel::Send(const ChannelMessage& message) {
  if (!mailboxTaken_.exchange(true)) {
    const LRESULT result = open_.load() ? SendByMailbox(message) : 0;
    mailboxTaken_.store(false, std::memory_order_release);
    return result;
  }
  queueingSenders_.fetch_add(1);
  const LRESULT result = open_.load() ? SendByList(message) : 0;
  queueingSenders_.fetch_sub(1);
  return result;
}

LRESULT SyncChannel::SendByMailbox(const ChannelMessage& message) {
  mailbox_.message = message;
  const std::uint32_t ticket = mailbox_.posted.load(std::memory_order_relaxed) + 1;
  mailbox_.posted.store(ticket);  // sequentially consistent: pairs with awake_
  const bool woke = !awake_.load() && !awake_.exchange(true);
  if (woke) wake_();
  // Sequentially consistent loads: with sleepers_ in WaitUntil and Released() they make the
  // store-then-load handshake that no wake-up is lost in.
  WaitUntil([&] { return mailbox_.done.load() == ticket; },
            woke ? kSendSpinAfterWake : kSendSpin);
  return mailbox_.result;
}

LRESULT SyncChannel::SendByList(const ChannelMessage& message) {
  Queued queued;
  queued.message = message;
  Queued* head = arrived_.load(std::memory_order_relaxed);
  do {
    queued.next = head;
  } while (!arrived_.compare_exchange_weak(head, &queued));
  wake_();  // the user-interface thread may be inside a handler's modal loop
  WaitUntil([&] { return queued.state.load() == kDone; },  // sequentially consistent, as above
            kSendSpinAfterWake);
  return queued.result;
}

template <class Ready>
void SyncChannel::WaitUntil(Ready ready, std::chrono::microseconds spin) {
  if (SpinUntil(ready, spin)) return;
  std::unique_lock lock(sleepMutex_);
  sleepers_.fetch_add(1);  // sequentially consistent: pairs with the check in Released()
  sleepChanged_.wait(lock, ready);
  sleepers_.fetch_sub(1);
}

// After a message's end was stored: wakes its sender if it sleeps (true). The message may be gone.
bool SyncChannel::Released() {
  if (sleepers_.load() == 0) return false;
  { std::lock_guard lock(sleepMutex_); }
  sleepChanged_.notify_all();
  return true;
}

// ---- The user-interface thread -----------------------------------------------------------------

void SyncChannel::Serve() {
  const auto sliceEnd = Clock::now() + kSlice;
  awake_.store(true);
  bool wokeSender = false;
  for (unsigned count = 1;; ++count) {
    bool served = ServeOne(&wokeSender);
    if (!served &&
        SpinUntil([this] { return HasWaiting(); }, wokeSender ? kServeSpinAfterWake : kServeSpin))
      served = ServeOne(&wokeSender);
    if (!served) {
      // The burst is over: the next sender wakes the event loop again.
      awake_.store(false);
      if (!HasWaiting() || awake_.exchange(true)) return;
      continue;  // one came in between, and asked for no wake-up
    }
    if (count % kMessagesPerClockRead == 0 && Clock::now() >= sliceEnd) {
      // Paints and input get their turn; the burst goes on after them.
      wake_();
      return;
    }
  }
}

bool SyncChannel::ServeOne(bool* wokeSender) {
  if (MailboxWaiting()) {
    *wokeSender = HandleMailbox();
    return true;
  }
  if (Queued* queued = TakeQueued()) {
    *wokeSender = HandleQueued(queued);
    return true;
  }
  return false;
}

bool SyncChannel::MailboxWaiting() const {
  return !mailboxInHandler_ &&
         mailbox_.posted.load() != mailbox_.done.load(std::memory_order_relaxed);
}

SyncChannel::Queued* SyncChannel::TakeQueued() {
  if (queue_ == nullptr && arrived_.load(std::memory_order_relaxed) != nullptr) {
    // The list is newest first; the queue is oldest first.
    Queued* list = arrived_.exchange(nullptr, std::memory_order_acquire);
    while (list != nullptr) {
      Queued* next = list->next;
      list->next = queue_;
      queue_ = list;
      list = next;
    }
  }
  Queued* queued = queue_;
  if (queued != nullptr) queue_ = queued->next;
  return queued;
}

bool SyncChannel::HasWaiting() const {
  return MailboxWaiting() || queue_ != nullptr || arrived_.load() != nullptr;
}

bool SyncChannel::HandleMailbox() {
  const std::uint32_t ticket = mailbox_.posted.load(std::memory_order_acquire);
  const ChannelMessage message = mailbox_.message;
  // Everyone else sends by the list meanwhile, and wakes the event loop for it.
  mailboxInHandler_ = true;
  const LRESULT result = handler_(message);
  mailboxInHandler_ = false;
  if (!awake_.load(std::memory_order_relaxed)) awake_.store(true);  // a nested burst ended
  mailbox_.result = result;
  mailbox_.done.store(ticket);  // sequentially consistent: pairs with sleepers_
  return Released();
}

bool SyncChannel::HandleQueued(Queued* queued) {
  const ChannelMessage message = queued->message;
  // The handler may run a modal loop: until it returns, every sender wakes the event loop, and
  // what waits already gets a wake-up now.
  awake_.store(false);
  if (HasWaiting() && !awake_.exchange(true)) wake_();
  const LRESULT result = handler_(message);
  if (!awake_.load(std::memory_order_relaxed)) awake_.store(true);
  queued->result = result;
  queued->state.store(kDone);
  return Released();
}

}  // namespace platform::ui
