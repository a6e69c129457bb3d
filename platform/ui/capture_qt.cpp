// A picture of a window as it looks now.
#include "platform/ui/qt_bridge.h"

namespace platform::ui {

Bitmap PrintWindow(const Window& window) {
  Bitmap picture;
  RunOnUiThread([&] {
    QWidget* widget = WidgetOf(&window);
    if (!widget) return;
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return;
    picture = Bitmap::Create(image.width(), image.height());
    picture.data()->image = std::move(image);
  });
  return picture;
}

}  // namespace platform::ui
