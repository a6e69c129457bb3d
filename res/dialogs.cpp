// Dialog templates. The dialogs set their own pixel size when they open; the template gives
// their styles and, for the main window, its progress bar.
#include "platform/ui/ui_types.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace res {
namespace {

using platform::ui::DialogControlTemplate;
using platform::ui::DialogTemplate;

const DialogControlTemplate kMainControls[] = {
    {L"msctls_progress32", L"", IDC_PROGRESS, WS_CHILD | WS_VISIBLE | WS_BORDER, 15, 57, 280, 10},
};

const DialogTemplate kDialogs[] = {
    {IDD_DOWNLOADER_DIALOG, WS_POPUP | WS_VISIBLE, WS_EX_APPWINDOW, 0, 0, 320, 200, L"MS UI Gothic", 9,
     kMainControls},
    {IDD_PROXY_SETTING, WS_POPUP | WS_VISIBLE | DS_SETFONT, WS_EX_APPWINDOW, 0, 0, 460, 330,
     L"MS UI Gothic", 9, {}},
    {IDD_MESSAGE_BOX, WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS, 0, 0, 0, 320, 200, L"MS Shell Dlg", 8,
     {}},
};

}  // namespace

std::span<const DialogTemplate> Dialogs() { return kDialogs; }

const platform::ui::ResourceModule& Module() {
  static const platform::ui::ResourceModule module{RESOURCE_LANGUAGE, Strings(), Bitmaps(), Icons(), Dialogs()};
  return module;
}

}  // namespace res
