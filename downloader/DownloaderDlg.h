// The program's only window: a skinned 500 x 175 dialog with a message, a progress bar with its
// percent text and one button. It loads the configuration, shows the end-of-support notice where
// it applies, and otherwise runs the download on a worker thread (DownloadSequence.h).
//
// Threads. The window's fields fall into two groups with one owner each:
// - what is shown (m_strMessage, m_strPercent, m_bNoticeMode, the controls) belongs to the
//   user-interface thread; the worker changes it only through window messages
//   (WM_DOWNLOAD_PROGRESS, WM_DOWNLOAD_FINISHED), which run their handlers on that thread;
// - the data of a download run (the download map, the three paths, the URL index, the notices)
//   is filled on the user-interface thread before the worker starts and then belongs to the
//   worker alone until it has been joined.
// The process-wide values below are guarded on their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Common/IniMgr.h"
#include "Common/StringMap17.h"
#include "downloader/ButtonEx.h"
#include "downloader/DownloadSequence.h"
#include "downloader/HyperLink.h"
#include "downloader/ZvBaseDlg.h"

// A value shared between threads, read and written whole under its own lock.
template <typename T>
class SharedValue {
 public:
  T Get() const {
    std::lock_guard lock(m_mutex);
    return m_value;
  }
  void Set(T value) {
    std::lock_guard lock(m_mutex);
    m_value = std::move(value);
  }

 private:
  mutable std::mutex m_mutex;
  T m_value{};
};

// The window of the current run: the target of WM_DOWNLOAD_PROGRESS.
extern std::atomic<HWND> g_hMainWnd;
// Base URL and download folder of the configuration loaded last.
extern SharedValue<std::wstring> g_strBaseUrl;
extern SharedValue<std::wstring> g_strTempDir;
// The progress range last set, and the percent last shown (0xFFFFFFFF: none yet). Process-wide
// and never reset, so a new download that starts at 0 % shows "0%" again.
extern std::atomic<std::uint32_t> g_nProgressTotal;
extern std::atomic<std::uint32_t> g_nLastPercent;

// One end-of-support notice of the configuration.
class COSOffMsg {
 public:
  std::wstring m_strStartDate;  // "StartDate", year/month/day
  std::wstring m_strMessage;    // the notice text from the string table
  std::wstring m_strLinkURL;    // "LinkURL"
};

// Window states, for the tests and the pictures of the README.
enum class MainWindowState { Downloading, ConfigError, Notice, DownloadFailed, VerifyFailed, Started };

class CDownloaderDlg : public CZvBaseDlg {
 public:
  CDownloaderDlg();
  ~CDownloaderDlg() override;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Configuration (DownloaderConfig.cpp). 0, 87 for a URL key that is missing or empty, else the
  // error of the failed file load or of the download folder.
  DWORD LoadConfig(int urlIndex);
  static void AddOSOffMsg(CDownloaderDlg* dlg, CIniMgr& ini, UINT code, LPCWSTR section, UINT id);
  // 1 when the notice for the running system applies and the window now shows it, else 0.
  int CheckOSNotice();

  // The checks after a complete run, on the worker (DownloadSequence.cpp).
  void FinishDownload();

  // Stops the download worker, if one runs, and waits for it: its transfers are cancelled, no
  // further URL is tried and no package is started. User-interface thread.
  void StopDownload();
  // True once the package passed every check and the shell started it.
  bool PackageStarted() const { return m_bPackageStarted; }
  MainWindowState State() const { return m_state; }
  DownloadWorker& Worker() { return m_worker; }

  // Handlers.
  void OnLinkClicked();
  LRESULT OnDownloadProgress(WPARAM code, LPARAM value);
  LRESULT OnDownloadFinished(WPARAM result, LPARAM packagePath);

  platform::ui::Icon m_hIcon;
  std::wstring m_strFontFace;
  std::wstring m_strMessage;
  std::wstring m_strLinkURL;
  std::wstring m_strPercent;
  platform::ui::ProgressBar* m_progress = nullptr;  // control 1001 of the template
  CButtonEx m_btnCancel;
  CHyperLink m_link;
  StringMap17<std::wstring> m_mapDownload;  // URL -> local path
  std::wstring m_strPackagePath;
  std::wstring m_strUpdateInfoPath;
  std::wstring m_strDigestPath;
  int m_nUrlIndex = 1;
  std::map<UINT, std::unique_ptr<COSOffMsg>> m_mapOSOffMsg;
  BOOL m_bNoticeMode = FALSE;

  // The folder that holds "downloader.cfg"; empty means the program's own folder.
  std::wstring m_strConfigFolder;
  // When set, the window writes its picture to this PNG file whenever it reaches a final state.
  std::string m_snapshotFile;

 protected:
  BOOL OnEraseBkgnd(platform::ui::DC* pDC) override;
  void OnPaint(platform::ui::DC& dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override;

 private:
  void DoDataExchange();
  void SaveSnapshot();
  void StartDownload();
  // The final look of a failure: the message, no progress bar, no percent, and "OK" on the
  // button when okCaption is set.
  void ShowFinalMessage(std::wstring message, MainWindowState state, bool okCaption);

  DownloadWorker m_worker;
  MainWindowState m_state = MainWindowState::Downloading;
  bool m_bPackageStarted = false;
};
