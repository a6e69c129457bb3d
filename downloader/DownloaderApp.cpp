#include "downloader/DownloaderApp.h"

#include "downloader/DownloaderDlg.h"
#include "downloader/ProxySettingPrompt.h"
#include "res/resources.h"

BOOL CDownloaderApp::InitInstance() {
  platform::ui::SetResourceModule(&res::Module());
  // Declared first, so that it outlives the window's worker, which may ask for it.
  CProxySettingPrompt prompt;
  ScopedProxyPrompt installed(prompt);

  CDownloaderDlg dlg;
  dlg.m_snapshotFile = m_snapshotFile;
  dlg.DoModal();
  dlg.StopDownload();
  m_bPackageStarted = dlg.PackageStarted();
  return FALSE;
}
