#include "downloader/ProxySettingPrompt.h"

#include "downloader/ZvMessageBoxDlg.h"
#include "downloader/ZvProxySettingDlg.h"
#include "platform/net/cancel.h"
#include "res/resource_ids.h"

// The stop request is looked at on the user-interface thread, where the dialog would open: the
// window may close, and the worker's stop be requested, while this call is on its way there.
// Whatever the dialog needs is made there too; the dialog itself watches the request from then on.
template <typename ShowDialog>
void CProxySettingPrompt::ShowUnlessStopped(ShowDialog show) {
  const auto stop = platform::net::CurrentTransferCancellation();
  BeforeHandOver();
  platform::ui::RunOnUiThread([&] {
    if (stop && stop->IsCancelled()) return;
    show(stop);
  });
}

int CProxySettingPrompt::RunProxySettingDialog(ProxyInfo& entered) {
  int result = IDCANCEL;
  // Found here, on the worker: a slow name lookup must not hold the window up.
  const CZvProxySettingDlg::SystemProxyOffer offer = CZvProxySettingDlg::FindSystemProxy();
  ShowUnlessStopped([&](std::shared_ptr<platform::net::TransferCancellation> stop) {
    CZvProxySettingDlg dialog;
    dialog.m_systemProxy = offer;
    dialog.EndOnStopRequest(std::move(stop));
    result = static_cast<int>(dialog.DoModal());
    if (result == kProxyDialogOkButton || result == kProxyDialogEnter) entered = dialog.m_info;
  });
  return result;
}

void CProxySettingPrompt::ShowProxyLoginFailed() {
  ShowUnlessStopped([](std::shared_ptr<platform::net::TransferCancellation> stop) {
    const std::wstring text = platform::ui::LoadString(IDS_PROXY_AUTH_FAILED);
    ZvMessageBox(nullptr, text.c_str(), ZV_MB_OK, 0, 0, std::move(stop));
  });
}
