// The program's answer to a proxy that wants credentials: the proxy settings dialog and, after a
// failed login, the skinned message box. Both run modally for the download worker. Once the
// worker's transfers are cancelled (the window is closing) nothing is shown any more: the dialog
// counts as cancelled.
#pragma once

#include "downloader/ProxyPrompt.h"

class CProxySettingPrompt : public ProxyPrompt {
 public:
  int RunProxySettingDialog(ProxyInfo& entered) override;
  void ShowProxyLoginFailed() override;
};

// Installs a prompt for its lifetime and removes it again.
class ScopedProxyPrompt {
 public:
  explicit ScopedProxyPrompt(ProxyPrompt& prompt) { SetProxyPrompt(&prompt); }
  ~ScopedProxyPrompt() { SetProxyPrompt(nullptr); }
  ScopedProxyPrompt(const ScopedProxyPrompt&) = delete;
  ScopedProxyPrompt& operator=(const ScopedProxyPrompt&) = delete;
};
