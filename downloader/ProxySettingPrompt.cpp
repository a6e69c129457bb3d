#include "downloader/ProxySettingPrompt.h"

#include "downloader/ZvMessageBoxDlg.h"
#include "downloader/ZvProxySettingDlg.h"
#include "platform/net/cancel.h"
#include "res/resource_ids.h"

int CProxySettingPrompt::RunProxySettingDialog(ProxyInfo& entered) {
  if (platform::net::TransfersCancelledOnThisThread()) return IDNO;
  CZvProxySettingDlg dialog;
  const int result = static_cast<int>(dialog.DoModal());
  if (result == kProxyDialogOkButton || result == kProxyDialogEnter) entered = dialog.m_info;
  return result;
}

void CProxySettingPrompt::ShowProxyLoginFailed() {
  if (platform::net::TransfersCancelledOnThisThread()) return;
  const std::wstring text = platform::ui::LoadString(IDS_PROXY_AUTH_FAILED);
  ZvMessageBox(nullptr, text.c_str(), ZV_MB_OK, 0, 0);
}
