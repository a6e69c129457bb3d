// Serves one large file on loopback and times three downloads of it in the same run:
//   ours     HttpGetFile without a callback
//   ours_cb  HttpGetFile with the program's own progress callback, whose every report is a
//            synchronous window message to the main window, handled by the window's own
//            progress handler on the user-interface thread (offscreen platform)
//   peer     curl -o
// Each is run `rounds` times, interleaved, and the fastest run counts. Prints one line:
//   download ours_s=<n> ours_cb_s=<n> peer_s=<n> ratio=<ours/peer> ratio_cb=<ours_cb/peer>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "downloader/DownloadSequence.h"
#include "downloader/DownloaderDlg.h"
#include "downloader/HttpTransfer.h"
#include "platform/ui/ui.h"
#include "res/resources.h"
#include "tests/support/http/http_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path ScratchFolder() {
  fs::path base = fs::temp_directory_path();
  if (const char* chosen = std::getenv("DL_BENCH_DIR")) {
    base = chosen;
  } else if (fs::is_directory("/dev/shm")) {
    base = "/dev/shm";  // keeps the disk out of what is measured
  }
  std::string pattern = (base / "download-bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

void MakeFile(const fs::path& path, std::size_t size) {
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 9));
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < size; written += block.size()) {
    block[0] = static_cast<char>(written >> 20);
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

template <class Run>
double Seconds(Run run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Curl(const std::string& url, const fs::path& out) {
  std::vector<std::string> args = {"curl", "-s", "-f", "-o", out.string(), url};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "download bench: %s failed\n", what);
    std::exit(1);
  }
}

struct Figures {
  double ours = 1e9;
  double oursCb = 1e9;
  double peer = 1e9;
  int percentShown = -1;  // what the window showed after the last download with callback
};

// The three downloads, `rounds` times, on a thread of their own: the window needs this one.
Figures Measure(const std::string& url, const fs::path& target, std::size_t size, int rounds) {
  const std::wstring wideUrl(url.begin(), url.end());
  const auto expected = static_cast<DWORD>(std::min<std::size_t>(size, 0xFFFFFFFFu));
  CMyBindStatusCallback callback;  // the program's own: one SendMessage per report
  const auto download = [&](IBindStatusCallback* progress) {
    Check(HttpGetFile(target.wstring(), wideUrl, INTERNET_OPEN_TYPE_DIRECT, L"", L"", L"", nullptr,
                      progress, expected) == 1,
          "HttpGetFile");
  };
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    fs::remove(target);
    figures.peer = std::min(figures.peer, Seconds([&] { Check(Curl(url, target), "curl"); }));
    fs::remove(target);
    figures.ours = std::min(figures.ours, Seconds([&] { download(nullptr); }));
    Check(fs::file_size(target) == size, "size check");
    fs::remove(target);
    figures.oursCb = std::min(figures.oursCb, Seconds([&] { download(&callback); }));
    Check(fs::file_size(target) == size, "size check");
  }
  figures.percentShown = static_cast<int>(g_nLastPercent.load());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::size_t size = mib << 20;
  const fs::path folder = ScratchFolder();
  const fs::path source = folder / "source.bin";
  const fs::path target = folder / "target.bin";
  MakeFile(source, size);

  // The window runs offscreen, with a registry of its own and no configuration file: it shows
  // its configuration error and starts no download of its own.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("DL_REGISTRY_DIR", folder.c_str(), 1);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  int qtArgc = 1;
  platform::ui::Application app(qtArgc, argv);
  platform::ui::SetResourceModule(&res::Module());

  testhttp::HttpServer server;
  testhttp::Response response;
  response.file = source;
  server.Serve("/package.bin", response);

  CDownloaderDlg window;
  window.m_strConfigFolder = folder.wstring();
  Figures figures;
  std::thread bench([&] {
    while (g_hMainWnd.load() == nullptr || !window.IsModalRunning())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::ui::RunOnUiThread([&] {
      // The progress bar the window shows while it downloads.
      if (window.m_progress) window.m_progress->ShowWindow(SW_SHOW);
    });
    figures = Measure(server.Url("/package.bin"), target, size, rounds);
    platform::ui::PostMessage(window.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
  });
  window.DoModal();
  bench.join();
  fs::remove_all(folder);

  std::fprintf(stderr,
               "(%zu MiB, %d rounds, one window message per 255 bytes; the window showed %d%%)\n",
               mib, rounds, figures.percentShown);
  std::printf("download ours_s=%.3f ours_cb_s=%.3f peer_s=%.3f ratio=%.2f ratio_cb=%.2f\n",
              figures.ours, figures.oursCb, figures.peer, figures.ours / figures.peer,
              figures.oursCb / figures.peer);
  return 0;
}
