// The program's own modal message box in the skin of the other windows: the blue title band with
// the logo, a wrapped text on a white panel, and an OK button or a Yes and a No button. Only one
// of its buttons ends it; Esc, Enter on no button and the close command do nothing.
#pragma once

#include "downloader/ButtonEx.h"
#include "downloader/ZvBaseDlg.h"

inline constexpr UINT ZV_MB_OK = 0;
inline constexpr UINT ZV_MB_YESNO = 4;
inline constexpr UINT IDC_ZV_MESSAGEBOX_OK = 4096;

class CZvMessageBoxDlg : public CZvBaseDlg {
 public:
  explicit CZvMessageBoxDlg(platform::ui::Window* pParent);
  ~CZvMessageBoxDlg() override;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  LPCWSTR m_pszText = nullptr;     // not copied: the caller keeps it alive
  LPCWSTR m_pszCaption = nullptr;  // caption of the title strip
  UINT m_nType = 0;                // ZV_MB_OK or ZV_MB_YESNO
  int m_nResult = 0;               // 0 until a button is pressed, then IDOK, IDYES or IDNO
  int m_nWidth = 320;
  int m_nHeight = 180;
  LPCWSTR m_pszFace;
  CButtonEx m_btnYes;
  CButtonEx m_btnNo;
  CButtonEx m_btnOK;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(platform::ui::DC* pDC) override;
  void OnPaint(platform::ui::DC& dc) override;

 private:
  void OnBnClickedOk();
  void OnBnClickedYes();
  void OnBnClickedNo();
  void OnIgnoreCommand() {}
};

// Shows the box modally and returns the pressed button: IDOK (1), IDYES (6) or IDNO (7); 0 when
// the box could not be shown. A width or height of 0 keeps the default 320 x 180.
int ZvMessageBox(HWND hParent, LPCWSTR text, UINT type, int width, int height);
// The same for a box that the download worker needs: it ends, or does not open, with 0 once the
// worker is asked to stop (CZvBaseDlg::EndOnStopRequest).
int ZvMessageBox(HWND hParent, LPCWSTR text, UINT type, int width, int height,
                 std::shared_ptr<platform::net::TransferCancellation> stop);
