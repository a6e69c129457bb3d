// What the download drivers need of the user interface when a proxy wants credentials: the proxy
// settings dialog and the message of a failed proxy login, both modal on the calling (download)
// thread without a parent window. The program installs its implementation when it starts; until
// one is installed no prompt can be shown, and every prompt ends as if cancelled.
#pragma once

#include <cstdint>

#include "downloader/ProxyHelper.h"

// End codes of the proxy settings dialog that accept what was entered.
inline constexpr int kProxyDialogOkButton = 6;  // its OK button
inline constexpr int kProxyDialogEnter = 1;     // the Enter key

class ProxyPrompt {
 public:
  virtual ~ProxyPrompt() = default;

  // Runs a fresh proxy settings dialog and returns its end code. On kProxyDialogOkButton or
  // kProxyDialogEnter, `entered` holds use 1 and the address, port, ID and password typed.
  virtual int RunProxySettingDialog(ProxyInfo& entered) = 0;
  // Shows string 181 (the proxy rejected the entered credentials) with an OK button only.
  virtual void ShowProxyLoginFailed() = 0;
  // The clock that a cancel is remembered by, in seconds.
  virtual std::int64_t CurrentTime() const;
};

// Installs the prompt (null removes it). The caller keeps it alive while it is installed.
void SetProxyPrompt(ProxyPrompt* prompt);
ProxyPrompt* GetProxyPrompt();
