// Internal to platform/ui: the way other threads have a message handled on the user-interface
// thread and wait for its result (SendMessage).
//
// A sender puts its message in the channel and asks for one wake-up of the user-interface thread,
// unless that thread is serving already. Woken once, the user-interface thread serves a burst: it
// handles the messages as they come and spins briefly for the next one before it goes back to its
// event loop, and it never serves for longer than one time slice at a stretch, so that paints and
// input keep running. The sender spins briefly, then sleeps until its message was handled.
//
// One sender at a time uses the mailbox: a single cache line that carries the message there and
// the result back, so that a worker's stream of progress messages costs about one round trip
// between two cores each. Senders that find the mailbox taken queue their message on a list and
// always wake the event loop; so does everyone while a queued message is being handled. A handler
// that runs a modal loop (a message box) thus gets the messages of other threads served by it.
//
// Messages are handled ahead of the events already posted, as sent messages always were.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/ui/ui_types.h"

namespace platform::ui {

struct ChannelMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class SyncChannel {
 public:
  // Handles one message on the user-interface thread.
  using Handler = LRESULT (*)(const ChannelMessage& message);
  // Asks the user-interface thread's event loop to call Serve() soon. Any thread.
  using WakeFunction = void (*)();

  SyncChannel() = default;
  SyncChannel(const SyncChannel&) = delete;
  SyncChannel& operator=(const SyncChannel&) = delete;

  // User-interface thread: starts taking messages.
  void Open(Handler handler, WakeFunction wake);
  // User-interface thread: stops taking messages. Those not handled yet are dropped (their
  // senders get 0); returns once no sender is inside Send() any more.
  void Close();

  // Any thread but the user-interface thread: has the message handled there and waits for the
  // result; 0 when the channel is closed, or closes before the message's turn.
  LRESULT Send(const ChannelMessage& message);

  // User-interface thread, when woken: serves messages for at most one time slice.
  void Serve();

 private:
  enum State : std::uint32_t { kPending, kDone };

  // A message queued on the list; lives on its sender's stack until its state is kDone.
  struct alignas(64) Queued {
    ChannelMessage message;
    LRESULT result = 0;
    Queued* next = nullptr;
    std::atomic<std::uint32_t> state{kPending};
  };

  LRESULT SendByMailbox(const ChannelMessage& message);
  LRESULT SendByList(const ChannelMessage& message);
  template <class Ready>
  void WaitUntil(Ready ready, std::chrono::microseconds spin);
  bool Released();

  // Each handles one waiting message, if there is one; *wokeSender tells whether its sender
  // had gone to sleep.
  bool ServeOne(bool* wokeSender);
  bool HandleMailbox();
  bool HandleQueued(Queued* queued);
  bool MailboxWaiting() const;
  Queued* TakeQueued();
  bool HasWaiting() const;

  Handler handler_ = nullptr;
  WakeFunction wake_ = nullptr;

  // The mailbox: `posted` counts the messages put in, `done` those handled; written by its
  // holder and by the user-interface thread in turn.
  struct alignas(64) Mailbox {
    std::atomic<std::uint32_t> posted{0};
    std::atomic<std::uint32_t> done{0};
    ChannelMessage message{};
    LRESULT result = 0;
  } mailbox_;
  // Set by the sender using the mailbox, from before it reads `open_` until it has its result.
  alignas(64) std::atomic<bool> mailboxTaken_{false};

  // True while a burst is being served (outside a queued message's handler), or a wake-up has
  // been asked for and has not begun. Read by every sender, written at the edges of bursts.
  alignas(64) std::atomic<bool> awake_{false};

  // Queued messages, newest first.
  alignas(64) std::atomic<Queued*> arrived_{nullptr};

  // Written by Open and Close; the count by the senders that queue their message.
  alignas(64) std::atomic<bool> open_{false};
  std::atomic<std::uint32_t> queueingSenders_{0};

  // Senders that stopped spinning sleep here.
  alignas(64) std::atomic<std::uint32_t> sleepers_{0};
  std::mutex sleepMutex_;
  std::condition_variable sleepChanged_;

  // The user-interface thread's own.
  alignas(64) Queued* queue_ = nullptr;  // taken off `arrived_`, oldest first
  bool mailboxInHandler_ = false;        // its message is being handled further up the stack
};

}  // namespace platform::ui
