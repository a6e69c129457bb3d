// Renders the skinned dialogs to PNG files, for a look at the skin without a display.
//   ui_snapshots <output folder>
#include <QApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "downloader/ZvMessageBoxDlg.h"
#include "platform/ui/test_access.h"
#include "platform/ui/ui.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace {

using namespace platform::ui;

struct Shot {
  const char* file;
  UINT type;
  UINT textId;
};

// Shows the box the way the download does (from a worker thread), renders it once it is up and
// ends it. Runs beside the user-interface thread, which runs the box's modal loop.
bool Take(const Shot& shot, const std::string& folder) {
  std::wstring text = LoadString(shot.textId);
  auto result = std::async(std::launch::async, [&] { return ZvMessageBox(nullptr, text.c_str(), shot.type, 0, 0); });
  Dialog* box = nullptr;
  for (int i = 0; i < 1000 && !box; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    box = test::InnermostModalDialog();
  }
  if (!box) return false;
  bool saved = false;
  RunOnUiThread([&] {
    QImage image = test::Render(*box);
    saved = image.save(QString::fromStdString(folder + "/" + shot.file), "PNG");
  });
  box->EndDialog(IDCANCEL);
  result.wait();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string folder = argv[1];
  Application app(argc, argv);
  SetResourceModule(&res::Module());

  const Shot shots[] = {
      {"message_box_ok.png", ZV_MB_OK, IDS_PROXY_AUTH_FAILED},
      {"message_box_yes_no.png", ZV_MB_YESNO, IDS_PROXY_CONFIRM_CANCEL},
  };
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread script([&] {
    for (const Shot& shot : shots) {
      if (Take(shot, folder)) {
        std::printf("%s/%s\n", folder.c_str(), shot.file);
      } else {
        std::fprintf(stderr, "could not render %s\n", shot.file);
        ++failures;
      }
    }
    done = true;
    QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  script.join();
  return failures == 0 ? 0 : 1;
}
