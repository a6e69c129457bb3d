#include "downloader/DownloadSequence.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Common/PathHelpers.h"
#include "downloader/DownloadDrivers.h"
#include "downloader/DownloadFiles.h"
#include "downloader/DownloaderDlg.h"
#include "downloader/UpdateRecords.h"
#include "platform/files/files.h"
#include "platform/ui/ui.h"
#include "signcheck/QVSSignedFile.h"

namespace {

constexpr int kInitialError = static_cast<int>(ERROR_FUNCTION_FAILED);

enum class RunResult { Finished, NextUrl, Failed, Stopped };

// Both drivers in turn: the HTTP transfer with its proxy fallbacks, then the URL download, which
// always leaves its HRESULT in *error.
bool Fetch(const std::wstring& path, const std::wstring& url, CMyBindStatusCallback& callback,
           DWORD expectedSize, int* error) {
  if (path.empty()) return false;  // the folder and name do not fit in a path
  if (DownloadWithProxyFallback(path, url, &callback, expectedSize, error) == 1) return true;
  return DownloadByUrlMoniker(path, url, &callback, expectedSize, error) != 0;
}

// The checks in order; the first that fails ends them.
bool FilesPass(CQVSSignedFile& checker, const std::wstring& digestFile,
               const std::wstring& updateInfo, const std::wstring& package) {
  if (!checker.VerifyWithHashFile(digestFile.c_str(), updateInfo.c_str())) {
    // Update information that does not match the signed digest is not kept.
    RemoveRunFile(updateInfo);
    return false;
  }
  if (VerifyFilesCrc(g_strTempDir.Get().c_str(), {package}) == 0) return false;
  return checker.VerifyFileSignature(package.c_str()) == 0;
}

// One run over the dialog's current configuration.
RunResult RunOnce(CDownloaderDlg& dlg) {
  CMyBindStatusCallback callback;
  int error = kInitialError;
  DownloadWorker& worker = dlg.Worker();

  const std::wstring folder = g_strTempDir.Get();
  bool fetched = Fetch(JoinedPath(folder, kUpdateInfoName), g_strBaseUrl.Get() + kUpdateInfoName,
                       callback, 0, &error);
  if (fetched) {
    // A copy: the map belongs to this run, and a later reload refills it.
    std::vector<std::pair<std::wstring, std::wstring>> files;
    dlg.m_mapDownload.ForEach(
        [&](const std::wstring& url, const std::wstring& path) { files.emplace_back(url, path); });
    for (const auto& [url, path] : files) {
      if (worker.StopRequested()) break;
      // The expected size comes from the update information just fetched.
      const DWORD expected = GetExpectedFileSize(folder.c_str(), FileNameFromPath(path).c_str());
      if (!Fetch(path, url, callback, expected, &error)) {
        fetched = false;
        break;
      }
    }
  }
  if (worker.StopRequested()) return RunResult::Stopped;
  if (fetched) {
    PumpMessagesFor(worker);
    if (worker.StopRequested()) return RunResult::Stopped;
    dlg.FinishDownload();
    return RunResult::Finished;
  }

  dlg.m_mapDownload = {};
  ++dlg.m_nUrlIndex;
  if (dlg.LoadConfig(dlg.m_nUrlIndex) == 0) return RunResult::NextUrl;
  // The load's own code (87 when no such URL is configured) is not what the user needs to see.
  platform::ui::PostMessage(g_hMainWnd.load(), WM_DOWNLOAD_PROGRESS, DOWNLOAD_PROGRESS_ERROR,
                            static_cast<LPARAM>(static_cast<DWORD>(error)));
  return RunResult::Failed;
}

}  // namespace

// ---- Progress ------------------------------------------------------------------------------------

HRESULT CMyBindStatusCallback::QueryInterface(REFIID, void**) { return E_NOINTERFACE; }

HRESULT CMyBindStatusCallback::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                          LPCWSTR statusText) {
  if (statusText != nullptr) {
    const std::wstring_view text(statusText);
    if (text.find(kUpdateInfoName) != std::wstring_view::npos ||
        text.find(kDigestName) != std::wstring_view::npos)
      return S_OK;
  }
  const HWND window = g_hMainWnd.load();
  switch (statusCode) {
    case BINDSTATUS_BEGINDOWNLOADDATA:
      platform::ui::SendMessage(window, WM_DOWNLOAD_PROGRESS, DOWNLOAD_PROGRESS_RANGE, progressMax);
      break;
    case BINDSTATUS_DOWNLOADINGDATA:
      platform::ui::SendMessage(window, WM_DOWNLOAD_PROGRESS, DOWNLOAD_PROGRESS_POSITION, progress);
      break;
    case BINDSTATUS_ENDDOWNLOADDATA:
      platform::ui::SendMessage(window, WM_DOWNLOAD_PROGRESS, DOWNLOAD_PROGRESS_POSITION,
                                progressMax);
      break;
    default:
      break;
  }
  return S_OK;
}

// ---- The worker thread -----------------------------------------------------------------------------

DownloadWorker::DownloadWorker()
    : m_cancel(std::make_shared<platform::net::TransferCancellation>()) {}

DownloadWorker::~DownloadWorker() { Stop(); }

bool DownloadWorker::Start(CDownloaderDlg* dlg) {
  if (m_thread.joinable()) return true;
  m_finished = false;
  try {
    m_thread = std::thread([this, dlg] {
      platform::net::ScopedTransferCancellation scope(m_cancel);
      DownloadThreadProc(dlg);
      m_finished = true;
    });
  } catch (const std::system_error&) {
    return false;  // no thread to spare
  }
  return true;
}

void DownloadWorker::RequestStop() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  m_cancel->Cancel();
}

bool DownloadWorker::StopRequested() const {
  std::lock_guard lock(m_mutex);
  return m_stop;
}

bool DownloadWorker::WaitFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, duration, [this] { return m_stop; });
}

void DownloadWorker::Stop() {
  if (!m_thread.joinable()) return;
  RequestStop();
  // The worker may be waiting for a window message to be handled; keep handling them.
  while (!m_finished) platform::ui::PumpMessages(10);
  m_thread.join();
}

unsigned DownloadThreadProc(void* param) {
  auto* dlg = static_cast<CDownloaderDlg*>(param);
  if (dlg == nullptr) return 0xFFFFFFFFu;
  // A failed run hands over to a run for the next URL, one after the other on this thread.
  RunResult result;
  do {
    result = RunOnce(*dlg);
  } while (result == RunResult::NextUrl);
  return result == RunResult::Finished ? 0 : 0xFFFFFFFFu;
}

void PumpMessagesFor(DownloadWorker& worker) {
  worker.Reached(DownloadWorker::Step::Pausing);
  worker.WaitFor(std::chrono::milliseconds(1000));
}

// ---- The checks ----------------------------------------------------------------------------------

void CDownloaderDlg::FinishDownload() {
  // Destroyed at the end of this function, which also ends the checker's state of this thread.
  CQVSSignedFile checker;
  if (IsLowIntegrityProcess(nullptr)) checker.m_dwFlags = QVS_FLAG_LOW_INTEGRITY;

  m_worker.Reached(DownloadWorker::Step::Checking);
  const bool passed =
      FilesPass(checker, m_strDigestPath, m_strUpdateInfoPath, m_strPackagePath);
  const std::wstring package = m_strPackagePath;
  m_worker.Reached(DownloadWorker::Step::Reporting);
  platform::ui::SendMessage(g_hMainWnd.load(), WM_DOWNLOAD_FINISHED,
                            passed ? DOWNLOAD_VERIFIED : DOWNLOAD_VERIFY_FAILED,
                            reinterpret_cast<LPARAM>(&package));
}
