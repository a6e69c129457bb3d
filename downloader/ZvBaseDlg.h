// The common base of the program's skinned dialogs: borderless pop-ups with a title strip
// (logo, " -" and the caption in bold white) that drags the window, Enter turned into a click of
// the focused control, and the drawing operations the dialogs paint their backgrounds with.
#pragma once

#include <memory>
#include <string>

#include "platform/net/cancel.h"
#include "platform/ui/ui.h"

// Posted to a dialog of the download worker when the worker is asked to stop.
inline constexpr UINT WM_ZV_STOP_REQUESTED = WM_USER + 0x100;

class CZvBaseDlg : public platform::ui::Dialog {
 public:
  CZvBaseDlg(UINT nIDTemplate, platform::ui::Window* pParent);
  ~CZvBaseDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Ties a dialog that the download worker needs to the worker's stop request (its transfer
  // cancellation): once the stop has been requested the dialog does not open, and a stop request
  // while it is open ends it with IDCANCEL. Called before DoModal.
  void EndOnStopRequest(std::shared_ptr<platform::net::TransferCancellation> stop);

  // Brings the dialog to the foreground (best effort: the desktop may refuse).
  void ForceForeground();
  void DrawTitleBar(platform::ui::DC* pDC);
  // The dialog's skin: the background bitmap over the client area, then the title strip.
  void DrawBackground(platform::ui::DC* pDC, UINT bitmapId);
  // One text in the interface font, colour 0x333333: wrapped into `rect` (from 2 pixels left of
  // its left edge) when given, else one line at (x - 1, y).
  void DrawTextWithFont(LPCWSTR face, LPCWSTR text, platform::ui::DC* pDC, int x, int y, int size,
                        const RECT* rect);
  // The frame of an input box over the columns 180-350 between the rows y1 and y2.
  void DrawInputFrame(platform::ui::DC* pDC, int y1, int y2);
  // Drawing hook of the paint handler; nothing by default.
  virtual void OnDrawDialog(platform::ui::DC* pDC);
  // The look of a minimised dialog: the icon background erased (WM_ICONERASEBKGND) and `icon`
  // centred at the system icon size. FALSE, with nothing drawn, when the dialog is not minimised.
  BOOL PaintMinimisedIcon(platform::ui::DC& dc, const platform::ui::Icon& icon);

  int m_nTitleHeight = 30;
  int m_nTitleFontSize = 12;
  platform::ui::Pen m_penFrame;
  std::wstring m_strCaption;
  BOOL m_bAppWindow = TRUE;
  platform::ui::Bitmap m_hLogo;
  platform::ui::Icon m_hDlgIcon;

 protected:
  const platform::ui::Brush* OnCtlColor(platform::ui::DC* pDC, platform::ui::Window* pWnd, UINT nCtlColor) override;
  void OnPaint(platform::ui::DC& dc) override;
  void OnLButtonDown(UINT nFlags, POINT point) override;
  LRESULT OnNcHitTest(POINT point) override;
  BOOL OnEraseBkgnd(platform::ui::DC* pDC) override;

 private:
  bool InTitleStrip(POINT clientPoint) const { return clientPoint.y <= m_nTitleHeight; }
  void WatchStopRequest();

  std::shared_ptr<platform::net::TransferCancellation> m_stopRequest;
  int m_stopTicket = 0;
};
