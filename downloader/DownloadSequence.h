// One download run on a worker thread: the update information first, then the digest file and
// the package, the checks, and the package handed to the shell. A failed run goes on with the
// next configured URL; when there is none, the window learns the last download error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/cancel.h"
#include "platform/net/net.h"
#include "platform/ui/ui_types.h"

class CDownloaderDlg;

// The worker's message to the main window: codes and their values.
inline constexpr UINT WM_DOWNLOAD_PROGRESS = WM_USER + 2;
inline constexpr WPARAM DOWNLOAD_PROGRESS_RANGE = 1;     // value: the total in bytes
inline constexpr WPARAM DOWNLOAD_PROGRESS_POSITION = 2;  // value: the bytes so far
inline constexpr WPARAM DOWNLOAD_PROGRESS_ERROR = 4;     // value: the last download error

// The end of a run whose files all arrived: the result of the checks, sent by the worker so that
// the window shows it (or starts the package) on its own thread.
inline constexpr UINT WM_DOWNLOAD_FINISHED = WM_USER + 3;
inline constexpr WPARAM DOWNLOAD_VERIFY_FAILED = 0;  // show string 183
inline constexpr WPARAM DOWNLOAD_VERIFIED = 1;       // lParam: the package path (const std::wstring*)

// The progress receiver of both transfers. Only the package's progress reaches the window: a
// report whose status text names the update information or the digest file is dropped.
class CMyBindStatusCallback : public IBindStatusCallback {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT GetPriority(LONG*) override { return S_OK; }
  HRESULT OnLowResource(DWORD) override { return S_OK; }
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                     LPCWSTR statusText) override;
  HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
};

// The thread that runs the downloads of one window, and the way to stop it.
class DownloadWorker {
 public:
  DownloadWorker();
  ~DownloadWorker();
  DownloadWorker(const DownloadWorker&) = delete;
  DownloadWorker& operator=(const DownloadWorker&) = delete;

  // Runs DownloadThreadProc for the dialog on a new thread; false when no thread could be made.
  bool Start(CDownloaderDlg* dlg);
  // Any thread: cancels the worker's transfers and ends its waits. Cannot be undone.
  void RequestStop();
  bool StopRequested() const;
  // Waits for `duration` or until a stop is requested; true when one was.
  bool WaitFor(std::chrono::milliseconds duration);
  // RequestStop, then waits for the thread to end. On the user-interface thread the window work
  // the worker waits for keeps being done meanwhile, so the worker can always finish.
  void Stop();

  // The steps of a run after all its files arrived, in order.
  enum class Step {
    Pausing,    // the pause before the checks begins
    Checking,   // the checks begin
    Reporting,  // the checks are done; their result is about to reach the window
  };
  // For tests: `hook` is called on the worker at each step, and may hold the worker there. Set
  // before Start.
  void SetStepHook(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }
  void Reached(Step step) const {
    if (m_stepHook) m_stepHook(step);
  }

 private:
  std::thread m_thread;
  std::atomic<bool> m_finished{false};
  std::shared_ptr<platform::net::TransferCancellation> m_cancel;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;  // guarded by m_mutex
  std::function<void(Step)> m_stepHook;
};

// The worker's procedure: runs for the dialog's current configuration and, after each failed run
// for which the next URL's configuration loads, again. Returns 0 after the finish step, 0xFFFFFFFF
// after a failed or stopped run (or for a null dialog).
unsigned DownloadThreadProc(void* param);

// The pause before the checks: one second on the calling thread (a worker has no window work of
// its own to do meanwhile), cut short when the worker is asked to stop.
void PumpMessagesFor(DownloadWorker& worker);
