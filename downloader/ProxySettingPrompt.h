// The program's answer to a proxy that wants credentials: the proxy settings dialog and, after a
// failed login, the skinned message box. Both run modally for the download worker, on the
// user-interface thread where windows live, and both belong to the worker's stop request: once
// the worker is asked to stop (the window is closing) neither opens, and one that is open ends.
// Such a dialog counts as cancelled.
#pragma once

#include "downloader/ProxyPrompt.h"

class CProxySettingPrompt : public ProxyPrompt {
 public:
  int RunProxySettingDialog(ProxyInfo& entered) override;
  void ShowProxyLoginFailed() override;

 protected:
  // Runs on the worker just before a dialog is handed to the user-interface thread. Nothing by
  // default; tests use it to bring a stop request into that gap.
  virtual void BeforeHandOver() {}

 private:
  template <typename ShowDialog>
  void ShowUnlessStopped(ShowDialog show);
};

// Installs a prompt for its lifetime and removes it again.
class ScopedProxyPrompt {
 public:
  explicit ScopedProxyPrompt(ProxyPrompt& prompt) { SetProxyPrompt(&prompt); }
  ~ScopedProxyPrompt() { SetProxyPrompt(nullptr); }
  ScopedProxyPrompt(const ScopedProxyPrompt&) = delete;
  ScopedProxyPrompt& operator=(const ScopedProxyPrompt&) = delete;
};
