// A plain child window that reports left-button presses and releases to its parent as command
// notifications (codes 0x201 and 0x202, the numbers of the mouse messages).
#pragma once

#include "platform/ui/ui.h"

class CStaticButton : public platform::ui::Window {
 public:
  CStaticButton();
  ~CStaticButton() override;

 protected:
  void OnLButtonDown(UINT nFlags, POINT point) override;
  void OnLButtonUp(UINT nFlags, POINT point) override;

 private:
  void Notify(WORD code);
};
