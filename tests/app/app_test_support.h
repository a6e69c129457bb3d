// Helpers of the program's tests: a configuration file of the test's own, the main window run
// modally as the program runs it, and a shell association that records what was opened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "Common/CryptoIniMgrSeed.h"
#include "downloader/DownloaderDlg.h"
#include "platform/sys/sys.h"
#include "platform/text/text.h"
#include "platform/ui/test_access.h"
#include "tests/support/scratch/scratch.h"
#include "tests/support/scratch/wait.h"
#include "ui/ui_test_support.h"

namespace app_test {

namespace fs = std::filesystem;

// Writes INI text as the enciphered configuration file.
inline void WriteConfig(const fs::path& file, const std::string& ini) {
  CCryptoIniMgrSeed config;
  config.SetText(platform::FromUtf8(ini));
  ASSERT_TRUE(config.SaveFile(file.wstring())) << file;
}

// A program at path that leaves the file mark when it runs: a test sees whether it was started.
inline void WriteMarkingProgram(const fs::path& path, const fs::path& mark) {
  testing_support::WriteFile(path, "#!/bin/sh\n/bin/touch '" + mark.string() + "'\n");
  fs::permissions(path, fs::perms::owner_all);
}

inline std::wstring ReadConfigValue(const fs::path& file, const wchar_t* section,
                                    const wchar_t* key) {
  CCryptoIniMgrSeed config;
  if (!config.LoadFile(file.wstring())) return L"<unreadable>";
  return config.GetString(section, key, L"<missing>");
}

// The handler of documents and web addresses in the test's registry: a script that adds each
// target it is given as a line of a file, so a test sees what the program opened. The file is
// written under another name and renamed into place, so whoever sees it sees it whole; handlers
// running at the same time take turns.
class OpenedTargets {
 public:
  OpenedTargets(const testing_support::ScopedRegistry& registry, const fs::path& folder)
      : log_(folder / "opened.txt"), script_(folder / "open-handler") {
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "log='" << log_.string() << "'\n"
                           << "exec 9> \"$log.lock\"\n"
                           << "flock 9\n"
                           << "{ cat \"$log\" 2>/dev/null; printf '%s\\n' \"$1\"; } > \"$log.new\"\n"
                           << "mv -f \"$log.new\" \"$log\"\n";
    fs::permissions(script_, fs::perms::owner_all);
    const fs::path& script = script_;
    std::string hive;
    for (const char* kind : {".exe", "http", "https"}) {
      hive += std::string("[Software\\Classes\\") + kind + "\\shell\\open\\command]\n@=sz:\"\\\"" +
              script.string() + "\\\" \\\"%1\\\"\"\n";
    }
    registry.WriteUserHive(hive);
  }

  // What was opened so far, one target a line; waits a moment for a handler just started.
  std::string Wait(int ms = 3000) const {
    testing_support::WaitForFile(log_, ms);
    return testing_support::ReadFile(log_);
  }
  // What was opened so far, without waiting.
  std::string Now() const { return fs::exists(log_) ? testing_support::ReadFile(log_) : ""; }
  const fs::path& Handler() const { return script_; }

 private:
  fs::path log_;
  fs::path script_;
};

// The main window run modally on the user-interface thread, as the program runs it, while the
// test drives it from its script thread (ui_test::RunScript).
class WindowRun {
 public:
  explicit WindowRun(const fs::path& configFolder, std::string snapshot = "",
                     const std::function<void(CDownloaderDlg&)>& prepare = {}) {
    dlg_.m_strConfigFolder = configFolder.wstring();
    dlg_.m_snapshotFile = std::move(snapshot);
    if (prepare) prepare(dlg_);
    result_ = std::async(std::launch::async, [this] { return dlg_.DoModal(); });
    EXPECT_TRUE(ui_test::WaitFor([this] { return dlg_.IsModalRunning() || Finished(); }));
  }
  ~WindowRun() {
    if (result_.valid()) {
      if (!Finished()) dlg_.EndDialog(IDCANCEL);
      result_.wait();
    }
    dlg_.StopDownload();
  }
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  CDownloaderDlg& Dlg() { return dlg_; }
  bool Finished() {
    return !result_.valid() ||
           result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  MainWindowState State() {
    MainWindowState state{};
    ui_test::OnUi([&] { state = dlg_.State(); });
    return state;
  }
  bool WaitForState(MainWindowState wanted, int ms = 30000) {
    return ui_test::WaitFor([&] { return dlg_.State() == wanted; }, ms);
  }
  std::wstring Message() {
    std::wstring text;
    ui_test::OnUi([&] { text = dlg_.m_strMessage; });
    return text;
  }
  std::wstring Percent() {
    std::wstring text;
    ui_test::OnUi([&] { text = dlg_.m_strPercent; });
    return text;
  }
  std::wstring ButtonCaption() { return dlg_.m_btnCancel.GetWindowText(); }
  bool ProgressVisible() { return dlg_.m_progress && dlg_.m_progress->IsWindowVisible(); }

  // Presses the window's one button, as the user would.
  void ClickButton() { ui_test::ClickAt(dlg_.m_btnCancel, QPoint(50, 15)); }

  // The end code of the modal loop; -2 when it did not end within `ms`.
  INT_PTR Result(int ms = 10000) {
    if (!result_.valid()) return -3;
    if (result_.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) return -2;
    return result_.get();
  }

 private:
  CDownloaderDlg dlg_;
  std::future<INT_PTR> result_;
};

// The process-wide progress values as the program starts with them.
inline void ResetProgressGlobals() {
  g_nProgressTotal = 0;
  g_nLastPercent = 0xFFFFFFFFu;
}

inline std::string Narrow(const std::wstring& text) { return platform::ToUtf8(text); }

// A 32-bit workstation system of the given version, as the version queries report it.
inline platform::sys::VersionRecord Workstation(DWORD major, DWORD minor, DWORD build) {
  platform::sys::VersionRecord r;
  r.reported_major = r.real_major = major;
  r.reported_minor = r.real_minor = minor;
  r.build = build;
  r.product_type = platform::sys::VER_NT_WORKSTATION;
  r.suite_mask = 0;
  r.product_info = 0;
  r.native_architecture = r.process_architecture = platform::sys::PROCESSOR_ARCHITECTURE_INTEL;
  r.native_machine = platform::sys::IMAGE_FILE_MACHINE_I386;
  return r;
}

}  // namespace app_test
