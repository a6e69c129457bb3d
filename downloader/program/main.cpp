// The program: one window that downloads, checks and starts the product's installation package.
// It takes no command line; its settings come from "downloader.cfg" beside it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "downloader/DownloaderApp.h"
#include "downloader/DownloaderDlg.h"
#include "platform/termination/termination.h"
#include "platform/ui/ui.h"

namespace {

constexpr char kUsage[] =
    "Usage: downloader\n"
    "Downloads the product's installation package, checks its signature and starts it.\n"
    "The settings come from downloader.cfg beside the program; there are no options besides\n"
    "--help (-h) and --version.\n"
    "Exit status: 0 when the verified package was started, 1 when it was not (the\n"
    "configuration could not be loaded, the end-of-support notice was shown, the window was\n"
    "closed, a download or check failed, or the shell could not start it), 2 for a wrong\n"
    "command line.\n";

// Closes the window the way its close button would; retried until the window exists.
void CloseMainWindow() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (platform::ui::PostMessage(g_hMainWnd.load(), WM_CLOSE, 0, 0)) return;
    platform::ui::PumpMessages(50);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("downloader %s\n", DL_VERSION);
      return 0;
    }
    std::fprintf(stderr, "downloader: unknown argument '%s'\n%s", argv[i], kUsage);
    return 2;
  }

  int qtArgc = 1;
  platform::ui::Application application(qtArgc, argv);
  CDownloaderApp app;
  if (const char* snapshot = std::getenv("DL_WINDOW_SNAPSHOT")) app.m_snapshotFile = snapshot;
  {
    platform::TerminationWatcher closeOnRequest(CloseMainWindow);
    app.InitInstance();
  }
  return app.PackageStarted() ? 0 : 1;
}
