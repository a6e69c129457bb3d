// The proxy settings dialog: the user enters a proxy's address, port, user ID and password when a
// proxy asked for credentials. It offers the system's proxy address and port to start with, keeps
// Esc and Alt+F4 from closing it, and asks before it is cancelled.
#pragma once

#include <optional>
#include <string>

#include "downloader/ButtonEx.h"
#include "downloader/ProxyHelper.h"
#include "downloader/ZvBaseDlg.h"

// Limits of the four edits, in characters.
inline constexpr UINT PROXY_ADDRESS_LIMIT = 256;
inline constexpr UINT PROXY_PORT_LIMIT = 5;
inline constexpr UINT PROXY_ID_LIMIT = 127;
inline constexpr UINT PROXY_PASSWORD_LIMIT = 47;

class CZvProxySettingDlg : public CZvBaseDlg {
 public:
  CZvProxySettingDlg();
  ~CZvProxySettingDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Deletes the edit font and the brush and destroys the four edits.
  void ReleaseResources();
  // Focuses the topmost empty field of the run of empty fields that ends at the ID edit, or the
  // password edit when the ID is filled.
  void FocusFirstEmpty();

  // The system proxy offered to start with. Finding it may look a host name up, which can take
  // long: a caller on another thread finds it before the dialog is handed to the user-interface
  // thread and sets m_systemProxy; without it the dialog finds it itself when it opens.
  struct SystemProxyOffer {
    std::wstring host;  // empty: nothing to offer
    int port = 0;
  };
  static SystemProxyOffer FindSystemProxy();
  std::optional<SystemProxyOffer> m_systemProxy;

  CButtonEx m_btnOK;      // id 6
  CButtonEx m_btnCancel;  // id 7
  platform::ui::Edit m_editAddress;
  platform::ui::Edit m_editPort;
  platform::ui::Edit m_editID;
  platform::ui::Edit m_editPassword;
  platform::ui::Brush m_brush;  // the edits' white background, from the dialog's opening on
  platform::ui::Font m_fontEdit;
  ProxyInfo m_info;  // what was entered, after OK (6) or Enter (1)
  BOOL m_bFirstErase = FALSE;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(platform::ui::DC* pDC) override;
  void OnPaint(platform::ui::DC& dc) override;
  const platform::ui::Brush* OnCtlColor(platform::ui::DC* pDC, platform::ui::Window* pWnd,
                                        UINT nCtlColor) override;

 private:
  void CreateDialogFont();
  void CreateControls();
  void CreateEdit(platform::ui::Edit& edit, const RECT& rect, DWORD style, UINT limit);
  void FillFromSystemProxy();
  void TakeEntries();
  void OnBnClickedOk();
  void OnBnClickedCancel();
  void OnEnter();
};
