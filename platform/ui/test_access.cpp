#include "platform/ui/test_access.h"

#include "platform/ui/qt_bridge.h"

namespace platform::ui::test {

QWidget* WidgetOf(const Window& window) { return ::platform::ui::WidgetOf(&window); }

QImage Render(const Window& window) {
  QWidget* w = WidgetOf(window);
  if (!w) return QImage();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

Dialog* InnermostModalDialog() {
  Dialog* d = nullptr;
  RunOnUiThread([&] {
    auto& stack = ModalStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      if ((*it)->IsModalRunning()) {
        d = *it;
        break;
      }
    }
  });
  return d;
}

}  // namespace platform::ui::test
