// The program as a deployer ships it: one folder with the executable, downloader.cfg and the
// maker's engine library, started as a process of its own on the offscreen platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "e2e/e2e_support.h"
#include "tests/support/http/squid_proxy.h"
#include "tests/support/http/tls_server.h"
#include "tests/support/http/trusted_ca.h"
#include "tests/support/scratch/wait.h"

namespace {

namespace fs = std::filesystem;
using e2e::Publication;
using testing_support::WaitForFile;
using testing_support::WaitUntil;

// The program started with extra environment variables; killed if it outlives the test.
class ProgramProcess {
 public:
  // The child's environment is this process's `environ` with `environment` appended after it, and
  // argv[0] is the program path. Standard output goes to `output`, truncated on each start, and
  // standard error is duplicated onto it. If the spawn fails, pid_ stays -1, so Started() returns
  // false.
  ProgramProcess(const fs::path& program, std::vector<std::string> arguments,
                 const std::vector<std::string>& environment, const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    // These pointers point into the strings of `env` and `arguments`, which stay alive until
    // posix_spawn has returned.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 already names `output` when
    // it is copied onto descriptor 2.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn does not search PATH, so argv[0] must be a path to the executable.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The process is killed only if Wait never reaped it; the waitpid afterwards reaps the killed
  // child.
  ~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Declaring the copy operations suppresses the implicit move, so Start and StartIn can return
  // this type only through C++17's guaranteed elision of a prvalue.
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const { kill(pid_, signal); }
  // The exit status; -1 when it did not exit normally within `ms`.
  int Wait(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Each test gets the executable and the engine library copied into program_, the folder where
// Configure writes downloader.cfg.
class DeployedProgram : public e2e::Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    Deploy(program_);
  }

  static void Deploy(const fs::path& folder) {
    // copy_file with default options throws if the target exists, so each folder can be deployed
    // only once.
    for (const char* file : {DL_DOWNLOADER_EXE, DL_D4ODEZ_LIB})
      fs::copy_file(file, folder / fs::path(file).filename());
  }

  ProgramProcess Start(std::vector<std::string> arguments = {}) {
    return StartIn(program_, std::move(arguments));
  }
  ProgramProcess StartIn(const fs::path& folder, std::vector<std::string> arguments = {}) {
    // Every process of one test writes to the same Output() file, and each start truncates it. The
    // window picture path and the cache also live under folder_, so nothing is shared between
    // tests.
    return ProgramProcess(folder / "downloader", std::move(arguments),
                          {"QT_QPA_PLATFORM=offscreen", "DL_SYSTEM_ROOTS_DIR=" + e2e::kPki + "/roots",
                           "DL_WINDOW_SNAPSHOT=" + Snapshot().string(),
                           "XDG_RUNTIME_DIR=" + runtime_.string(),
                           "XDG_CACHE_HOME=" + (folder_ / "cache").string()},
                          Output());
  }
  fs::path Snapshot() const { return folder_ / "window.png"; }
  fs::path Output() const { return folder_ / "output.txt"; }

  // This initializer runs after the Machine base has constructed folder_. The directory is
  // restricted to owner_all (0700), the mode the XDG base directory spec requires of
  // XDG_RUNTIME_DIR.
  fs::path runtime_ = [this] {
    fs::path dir = folder_ / "runtime";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
  }();
};

TEST_F(DeployedProgram, DownloadsChecksAndStartsThePackage) {
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  ProgramProcess program = Start();
  ASSERT_TRUE(program.Started());
  // Sixty seconds covers the whole run: three downloads, the checks and the package start. The
  // program's output is printed only if the exit code is wrong.
  EXPECT_EQ(program.Wait(60000), 0) << testing_support::ReadFile(Output());
  EXPECT_NE(opened_.Wait().find("/pemo_setup.exe"), std::string::npos);
  EXPECT_TRUE(fs::exists(Snapshot()));
}

// An https address on a port other than 443, served with a certificate from a CA that the
// system's bundle trusts: every file comes over TLS and the package is started.
TEST_F(DeployedProgram, DownloadsOverHttpsAndStartsThePackage) {
  // The TLS front end forwards decrypted requests to server_, so server_ still counts every
  // request.
  const testhttp::TlsServer tls(server_);
  const testhttp::TrustedCa ca(tls.CaPem());
  // The test is skipped when the test CA cannot be put into the system bundle.
  if (!ca.InPlace()) GTEST_SKIP() << ca.Why();
  Publish("/pub/", Publication::Get().good);
  ConfigureUrls({tls.Url("/pub/pemo_setup.exe")});
  ProgramProcess program = Start();
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(60000), 0) << testing_support::ReadFile(Output());
  EXPECT_NE(opened_.Wait().find("/pemo_setup.exe"), std::string::npos);
  // Three requests, one each for tvk.ui, pemo.qzc and the package, each over its own completed
  // handshake, and no request in clear text.
  EXPECT_EQ(server_.RequestCount(), 3u);
  EXPECT_EQ(tls.Handshakes(), std::vector<std::string>(3, "completed"));
  EXPECT_EQ(tls.ClearText(), std::vector<std::string>{});
}

// A temporary folder whose name is not UTF-8 serves as it is: the files are fetched into it and
// the package is started from there.
TEST_F(DeployedProgram, ATmpdirThatIsNotUtf8IsUsedAsItIs) {
  // The raw bytes after "tmp" do not form valid UTF-8; the test checks that they reach the program
  // unchanged.
  const fs::path tmp = folder_ / "tmp\x83\x65";
  fs::create_directory(tmp);
  // This overrides the TMPDIR that Machine set. The child inherits it because the environment is
  // copied at spawn time.
  testing_support::ScopedEnv tmpdir("TMPDIR", tmp.string());
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  ProgramProcess program = Start();
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(60000), 0) << testing_support::ReadFile(Output());
  const std::string opened = opened_.Wait();
  // rfind with position 0 tests for a prefix: the opened path must begin with the unaltered tmp
  // bytes followed by "/pem".
  EXPECT_EQ(opened.rfind(tmp.string() + "/pem", 0), 0u) << opened;
  EXPECT_NE(opened.find("/pemo_setup.exe"), std::string::npos) << opened;
}

TEST_F(DeployedProgram, AWindowLeftOpenClosesOnATerminationRequest) {
  // No configuration file: the window shows the error and waits for the user.
  ProgramProcess program = Start();
  // The window picture appears once the error window is shown; the README copy is taken after a
  // short pause.
  ASSERT_TRUE(WaitForFile(Snapshot(), 30000)) << testing_support::ReadFile(Output());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  fs::copy_file(Snapshot(), e2e::SnapshotFile("main_window_config_error.png"),
                fs::copy_options::overwrite_existing);
  program.Signal(SIGTERM);
  // A program ended by SIGTERM is expected to exit with code 1.
  EXPECT_EQ(program.Wait(10000), 1) << testing_support::ReadFile(Output());
}

TEST_F(DeployedProgram, ATerminationRequestStopsADownloadAndStartsNothing) {
  // The package stops sending after 4000 bytes, so the download is still running when the signal
  // arrives.
  PublishStalling("/pub/", Publication::Get().good, 4000);
  Configure({"/pub/"});
  ProgramProcess program = Start();
  auto packageAsked = [&] {
    const auto paths = RequestedPaths();
    return std::find(paths.begin(), paths.end(), "/pub/pemo_setup.exe") != paths.end();
  };
  // WaitUntil's result is not used; the assertion on the next line checks the condition again.
  WaitUntil(packageAsked, 30000);
  ASSERT_TRUE(packageAsked());
  const auto start = std::chrono::steady_clock::now();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 1) << testing_support::ReadFile(Output());
  // The program must exit promptly instead of waiting on the stalled transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Now() reads without waiting, so an empty string means nothing was opened.
  EXPECT_EQ(opened_.Now(), "");
}

TEST_F(DeployedProgram, ATerminationRequestEndsAnOpenProxyDialog) {
  if (!testhttp::SquidProxy::Installed()) GTEST_SKIP() << "squid is not installed";
  const std::unique_ptr<testhttp::SquidProxy> squid = StartSquid();
  // The system's proxy, which wants credentials: the program asks for them in its dialog.
  testing_support::ScopedEnv proxy("http_proxy", squid->Url());
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  const std::string before = testing_support::ReadFile(ConfigFile());
  ProgramProcess program = Start();
  // A "/407" entry in squid's access log means the proxy demanded credentials, which makes the
  // program open its dialog.
  const std::string log = squid->AccessLogWhen(
      [](const std::string& text) { return text.find("/407") != std::string::npos; },
      std::chrono::seconds(30));
  ASSERT_NE(log.find("/407"), std::string::npos);
  // The dialog opens as soon as the answer is in; the user has not answered it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 1) << testing_support::ReadFile(Output());
  EXPECT_EQ(opened_.Now(), "");
  // Being interrupted must not rewrite the stored proxy settings.
  EXPECT_EQ(testing_support::ReadFile(ConfigFile()), before);
}

TEST_F(DeployedProgram, AProgramPathTooLongToHoldTakesNothingFromAParentFolder) {
  // Cut to 259 characters, this program's path ends inside the long folder name, so the folder
  // before the cut is the parent, which holds a good configuration.
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  // The 250-character folder makes the executable's full path at least MAX_PATH long, as the
  // assertion confirms.
  const fs::path deep = program_ / std::string(250, 'd');
  fs::create_directories(deep);
  Deploy(deep);
  ASSERT_GE((deep / "downloader").string().size(), std::size_t{MAX_PATH});
  ProgramProcess program = StartIn(deep);
  ASSERT_TRUE(WaitForFile(Snapshot(), 30000)) << testing_support::ReadFile(Output());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 1) << testing_support::ReadFile(Output());
  // No request at all shows that the configuration in program_ was not read.
  EXPECT_TRUE(RequestedPaths().empty());
  EXPECT_EQ(opened_.Now(), "");
}

TEST_F(DeployedProgram, ExitsWithOneWhenTheShellCannotStartThePackage) {
  // The user hive registers an .exe open command whose handler does not exist, so the shell cannot
  // start the verified package.
  registry_.WriteUserHive("[Software\\Classes\\.exe\\shell\\open\\command]\n@=sz:\"\\\"" +
                          (folder_ / "no-such-handler").string() + "\\\" \\\"%1\\\"\"\n");
  Publish("/pub/", Publication::Get().good);
  Configure({"/pub/"});
  ProgramProcess program = Start();
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.Wait(60000), 1) << testing_support::ReadFile(Output());
}

TEST_F(DeployedProgram, TakesNoCommandLine) {
  ProgramProcess help = Start({"--help"});
  // Each Start truncates Output(), so each ReadFile sees only the most recent process's text.
  EXPECT_EQ(help.Wait(10000), 0);
  EXPECT_NE(testing_support::ReadFile(Output()).find("Usage: downloader"), std::string::npos);
  ProgramProcess wrong = Start({"--url=http://elsewhere/"});
  // Any unknown argument ends the program with code 2.
  EXPECT_EQ(wrong.Wait(10000), 2);
  EXPECT_NE(testing_support::ReadFile(Output()).find("unknown argument"), std::string::npos);
}

}  // namespace
