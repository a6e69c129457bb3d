// Serves one large file on loopback and times three downloads of it in the same run:
//   ours     HttpGetFile without a callback
//   ours_cb  HttpGetFile with a callback that hands every report to another thread and waits
//            until that thread has taken it, as the main window's synchronous message does
//   peer     curl -o
// Each is run kRounds times, interleaved, and the fastest run counts. Prints one line:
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

#include "downloader/HttpTransfer.h"
#include "tests/support/http/http_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;

// A synchronous hand-off to a consumer thread: the caller publishes a report and waits until the
// consumer has taken it. Both sides spin briefly before they sleep, so a hand-off costs about one
// round trip between two cores.
class HandOffCallback final : public IBindStatusCallback {
 public:
  HandOffCallback() : consumer_([this] { Consume(); }) {}
  ~HandOffCallback() override {
    Post(kStop, 0, 0);
    consumer_.join();
  }
  HandOffCallback(const HandOffCallback&) = delete;
  HandOffCallback& operator=(const HandOffCallback&) = delete;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT GetPriority(LONG*) override { return S_OK; }
  HRESULT OnLowResource(DWORD) override { return S_OK; }
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR) override {
    Post(status, progress, progressMax);
    return S_OK;
  }
  HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  std::uint64_t handOffs() const { return taken_.load(); }
  ULONG position() const { return position_; }

 private:
  static constexpr ULONG kStop = ~0u;
  static constexpr int kSpins = 20'000;

  template <class Ready>
  static void SpinThenWait(const std::atomic<std::uint64_t>& value, std::uint64_t old, Ready ready) {
    for (int i = 0; i < kSpins; ++i) {
      if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    while (!ready()) value.wait(old, std::memory_order_acquire);
  }

  void Post(ULONG status, ULONG progress, ULONG progressMax) {
    mail_.status = status;
    mail_.progress = progress;
    mail_.progressMax = progressMax;
    const std::uint64_t ticket = posted_.load(std::memory_order_relaxed) + 1;
    posted_.store(ticket, std::memory_order_release);
    posted_.notify_one();
    SpinThenWait(taken_, ticket - 1,
                 [&] { return taken_.load(std::memory_order_acquire) == ticket; });
  }

  void Consume() {
    std::uint64_t seen = 0;
    for (;;) {
      SpinThenWait(posted_, seen, [&] { return posted_.load(std::memory_order_acquire) != seen; });
      seen = posted_.load(std::memory_order_acquire);
      const Mail mail = mail_;
      // What the window does with the message: the range at the start, the position after.
      if (mail.status == BINDSTATUS_BEGINDOWNLOADDATA) range_ = mail.progressMax;
      if (mail.status == BINDSTATUS_DOWNLOADINGDATA) position_ = mail.progress;
      if (mail.status == BINDSTATUS_ENDDOWNLOADDATA) position_ = mail.progressMax;
      const ULONG status = mail.status;
      taken_.store(seen, std::memory_order_release);
      taken_.notify_one();
      if (status == kStop) return;
    }
  }

  struct Mail {
    ULONG status = 0;
    ULONG progress = 0;
    ULONG progressMax = 0;
  };
  // The report travels in the same cache line as its ticket.
  alignas(64) std::atomic<std::uint64_t> posted_{0};
  Mail mail_;
  alignas(64) std::atomic<std::uint64_t> taken_{0};
  alignas(64) ULONG range_ = 0;  // the consumer's own
  ULONG position_ = 0;
  std::thread consumer_;
};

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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::size_t size = mib << 20;
  const fs::path folder = ScratchFolder();
  const fs::path source = folder / "source.bin";
  const fs::path target = folder / "target.bin";
  MakeFile(source, size);

  testhttp::HttpServer server;
  testhttp::Response response;
  response.file = source;
  server.Serve("/package.bin", response);
  const std::string url = server.Url("/package.bin");
  const std::wstring wideUrl(url.begin(), url.end());
  const auto expected = static_cast<DWORD>(std::min<std::size_t>(size, 0xFFFFFFFFu));

  double ours = 1e9, oursCb = 1e9, peer = 1e9;
  std::uint64_t handOffs = 0;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(target);
    peer = std::min(peer, Seconds([&] { Check(Curl(url, target), "curl"); }));
    fs::remove(target);
    ours = std::min(ours, Seconds([&] {
      Check(HttpGetFile(target.wstring(), wideUrl, INTERNET_OPEN_TYPE_DIRECT, L"", L"", L"", nullptr,
                        nullptr, expected) == 1,
            "HttpGetFile");
    }));
    Check(fs::file_size(target) == size, "size check");
    fs::remove(target);
    HandOffCallback callback;
    oursCb = std::min(oursCb, Seconds([&] {
      Check(HttpGetFile(target.wstring(), wideUrl, INTERNET_OPEN_TYPE_DIRECT, L"", L"", L"",
                        nullptr, &callback, expected) == 1,
            "HttpGetFile with callback");
    }));
    handOffs = callback.handOffs();
    Check(fs::file_size(target) == size, "size check");
  }
  fs::remove_all(folder);

  std::fprintf(stderr, "(%zu MiB, %llu progress hand-offs per download with callback)\n", mib,
               static_cast<unsigned long long>(handOffs));
  std::printf("download ours_s=%.3f ours_cb_s=%.3f peer_s=%.3f ratio=%.2f ratio_cb=%.2f\n", ours,
              oursCb, peer, ours / peer, oursCb / peer);
  return 0;
}
