// What the end-to-end tests share: the files a deployer publishes, signed with the throw-away test
// PKI (a good set and a tampered one), a loopback server that serves them, the machine's settings
// in a registry of the test's own, and the window pictures written for the README.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "downloader/ProxyHelper.h"
#include "support/pki/pki.h"
#include "support/process/process.h"
#include "support/scratch/scratch.h"
#include "platform/crypt/crypt.h"
#include "res/resources.h"
#include "tests/support/http/http_server.h"
#include "tests/support/http/squid_proxy.h"

namespace e2e {

namespace fs = std::filesystem;

inline const std::string kPki = test_pki::Dir().string();

inline void Run(const std::vector<std::string>& args) {
  const auto result = testing_support::RunProgram(args);
  ASSERT_EQ(result.exitCode, 0) << args.front() << " " << args.back();
}

// A step that made a published file with the test PKI; `error` is empty when it succeeded.
inline void Made(const std::string& error) { ASSERT_EQ(error, ""); }

// One package with its update information and signed digest file.
struct FileSet {
  fs::path package;     // pemo_setup.exe
  fs::path updateInfo;  // tvk.ui
  fs::path digestFile;  // pemo.qzc
};

// The published files, made once for the test program: signed by the maker's test certificate,
// listed by mkupdateinfo and covered by a digest file of make-digest-file.sh.
class Publication {
 public:
  static const Publication& Get() {
    static const Publication publication;
    return publication;
  }

  FileSet good;      // everything in order
  FileSet tampered;  // a package changed after signing, with update information and digest
                     // file made for the changed bytes: only its signature gives it away
  FileSet stranger;  // update information and digest file of a package of another name

 private:
  Publication() {
    good = Make("good", [&](const fs::path& package) {
      Made(test_pki::Sign("codesign", test_pki::SamplePe(), package));
    });
    tampered = Make("tampered", [&](const fs::path& package) {
      fs::copy_file(good.package, package);
      std::string bytes = testing_support::ReadFile(package);
      bytes[0x410] = static_cast<char>(bytes[0x410] ^ 0x01);  // inside the signed code
      testing_support::WriteFile(package.string(), bytes);
    });
    const fs::path other = folder_ / "stranger" / "other.exe";
    fs::create_directories(other.parent_path());
    fs::copy_file(good.package, other);
    stranger = Describe(folder_ / "stranger", other);
  }

  template <typename MakePackage>
  FileSet Make(const std::string& name, MakePackage makePackage) {
    const fs::path dir = folder_ / name;
    fs::create_directories(dir);
    const fs::path package = dir / "pemo_setup.exe";
    makePackage(package);
    return Describe(dir, package);
  }

  FileSet Describe(const fs::path& dir, const fs::path& package) {
    FileSet set{package, dir / "tvk.ui", dir / "pemo.qzc"};
    Run({DL_MKUPDATEINFO, set.updateInfo.string(), package.string()});
    Made(test_pki::MakeDigestFile(set.updateInfo, set.digestFile));
    return set;
  }

  testing_support::ScratchFolder folder_;
};

// Where the window pictures of the README are written.
inline std::string SnapshotFile(const std::string& name) {
  const fs::path folder = fs::path(DL_BINARY_DIR) / "snapshots";
  fs::create_directories(folder);
  return (folder / name).string();
}

// One machine for one test: its own registry and temporary folder, the test root trusted as a
// system root, a handler that records what the shell opens, a loopback server, and the program's
// folder with its configuration file.
class Machine : public testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetResourceModule(&res::Module());
    platform::crypt::SetSystemRootFolder(kPki + "/roots");
    app_test::ResetProgressGlobals();
    fs::create_directories(folder_ / "tmp");
    fs::create_directories(program_);
  }
  void TearDown() override {
    platform::crypt::SetSystemRootFolder("");
    platform::ui::SetResourceModule(nullptr);
  }

  // Serves a set under a folder of the server ("/pub/"): the package, tvk.ui and pemo.qzc.
  void Publish(const std::string& folder, const FileSet& package, const FileSet& updateInfo,
               const FileSet& digestFile) {
    server_.Serve(folder + "pemo_setup.exe", Served(package.package));
    server_.Serve(folder + "tvk.ui", Served(updateInfo.updateInfo));
    server_.Serve(folder + "pemo.qzc", Served(digestFile.digestFile));
  }
  void Publish(const std::string& folder, const FileSet& set) { Publish(folder, set, set, set); }
  // The files of `set`, the package sending its first `bytes` and then nothing more.
  void PublishStalling(const std::string& folder, const FileSet& set, std::size_t bytes) {
    Publish(folder, set);
    testhttp::Response stalled = Served(set.package);
    stalled.fault = testhttp::Fault::Stall;
    stalled.faultAfter = bytes;
    server_.Serve(folder + "pemo_setup.exe", stalled);
  }

  // A squid that wants the credentials alice / s3cret. squid's own user must reach its folder,
  // which the machine's private TMPDIR is not, so the folder is made under the shared one.
  static std::unique_ptr<testhttp::SquidProxy> StartSquid() {
    testing_support::ScopedEnv shared("TMPDIR", std::nullopt);
    return std::make_unique<testhttp::SquidProxy>("alice", "s3cret");
  }

  static testhttp::Response Served(const fs::path& file) {
    testhttp::Response response;
    response.file = file;
    return response;
  }

  // The configuration beside the program, with the package URLs of the given folders.
  void Configure(const std::vector<std::string>& folders, const std::string& extra = "") {
    std::vector<std::string> urls;
    for (const std::string& folder : folders) urls.push_back(server_.Url(folder + "pemo_setup.exe"));
    ConfigureUrls(urls, extra);
  }
  // The configuration beside the program, with these package URLs.
  void ConfigureUrls(const std::vector<std::string>& urls, const std::string& extra = "") {
    std::string ini = "; made by the test\n[common]\nplatform=0\n";
    for (std::size_t i = 0; i < urls.size(); ++i)
      ini += "master_url" + (i == 0 ? std::string() : std::to_string(i + 1)) + "=" + urls[i] + "\n";
    app_test::WriteConfig(ConfigFile(), ini + extra);
  }
  fs::path ConfigFile() const { return program_ / "downloader.cfg"; }

  // Points the process-wide proxy store at this machine's configuration file, with no proxy
  // stored. (Loading keeps what an earlier test stored, so it is cleared explicitly.)
  void UseConfigForProxySettings() {
    CProxyHelper::GetInstance().LoadConfigFrom(ConfigFile().wstring());
    ProxyInfo none;
    CProxyHelper::GetInstance().SetProxyInfo(&none);
  }

  // Paths the server was asked for, in order.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : server_.Requests()) paths.push_back(request.Path());
    return paths;
  }

  // The download folders made so far.
  std::vector<fs::path> DownloadFolders() const {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(folder_ / "tmp"))
      if (entry.is_directory() && entry.path().filename().string().rfind("pem", 0) == 0)
        folders.push_back(entry.path());
    return folders;
  }

  // Made first, in the machine's own temporary folder, and kept for the whole test program.
  const Publication& publication_ = Publication::Get();
  testing_support::ScopedRegistry registry_;
  testing_support::ScratchFolder folder_;
  testing_support::ScopedEnv tmpdir_{"TMPDIR", (folder_ / "tmp").string()};
  fs::path program_ = folder_ / "program";
  app_test::OpenedTargets opened_{registry_, folder_.Path()};
  testhttp::HttpServer server_;
};

}  // namespace e2e
