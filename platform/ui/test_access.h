// For tests only: the Qt side of a window, to drive it with QTest and read back its pixels.
#pragma once

#include <QImage>
#include <QWidget>

#include "platform/ui/window.h"

namespace platform::ui::test {

QWidget* WidgetOf(const Window& window);
// The window as it paints now, children included, as an RGB32 image.
QImage Render(const Window& window);
// The modal dialog running innermost on the user-interface thread; null when none runs.
Dialog* InnermostModalDialog();

}  // namespace platform::ui::test
