#include "tests/support/http/squid_proxy.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testhttp {
namespace {

constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kBasicAuthHelper = "/usr/lib/squid/basic_ncsa_auth";
constexpr const char* kHtpasswd = "/usr/bin/htpasswd";
constexpr const char* kSquidUser = "proxy";  // Debian's squid drops to this user when root

pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool RunToEnd(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
  pid_t pid = Spawn(arguments, output);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// squid started as root works as its own user, which must own the folder to write its logs.
void HandToSquidUser(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return;
  if (const passwd* user = ::getpwnam(kSquidUser)) {
    if (::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0)
      throw std::runtime_error("squid: cannot hand the folder to its user");
  }
}

}  // namespace

bool SquidProxy::Installed() {
  return ::access(kSquid, X_OK) == 0 && ::access(kBasicAuthHelper, X_OK) == 0 &&
         ::access(kHtpasswd, X_OK) == 0;
}

SquidProxy::SquidProxy(std::string user, std::string password, Loopback address)
    : user_(std::move(user)), password_(std::move(password)), address_(address) {
  HandToSquidUser(folder_.Path());
  const auto passwords = folder_ / "passwd";
  if (!RunToEnd({kHtpasswd, "-bcm", passwords.string(), user_, password_}, folder_ / "htpasswd.log")) {
    throw std::runtime_error("squid: htpasswd failed");
  }
  std::filesystem::permissions(passwords, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  // A port that another program took before squid could bind it is no failure of squid's: another
  // port is tried. Any other failure is tried again twice.
  int failures = 0;
  for (int attempt = 0; attempt < 10 && failures < 3; ++attempt) {
    if (Start()) return;
    if (CacheLog().find("Address already in use") == std::string::npos) ++failures;
  }
  throw std::runtime_error("squid did not start (see " + CacheLogFile().string() + ")");
}

SquidProxy::~SquidProxy() { Stop(); }

bool SquidProxy::Start() {
  port_ = FreeLoopbackPort(address_);
  if (port_ == 0) return false;
  const std::string dir = folder_.Path().string();
  const auto config = folder_ / "squid.conf";
  std::filesystem::remove(CacheLogFile());
  {
    std::ofstream out(config);
    out << "http_port " << HostPort() << "\n"
        << "pid_filename " << dir << "/squid.pid\n"
        << "cache_log " << CacheLogFile().string() << "\n"
        << "access_log stdio:" << dir << "/access.log\n"
        << "cache_store_log none\n"
        << "cache deny all\n"
        << "cache_mem 8 MB\n"
        << "coredump_dir " << dir << "\n"
        << "pinger_enable off\n"
        << "shutdown_lifetime 0 seconds\n"
        << "auth_param basic program " << kBasicAuthHelper << " " << dir << "/passwd\n"
        << "auth_param basic children 2 startup=1\n"
        << "auth_param basic realm test\n"
        << "acl authenticated proxy_auth REQUIRED\n"
        << "http_access allow authenticated\n"
        << "http_access deny all\n";
  }
  pid_ = Spawn({kSquid, "-N", "-f", config.string()}, folder_ / "squid.out");
  if (pid_ <= 0) return false;
  // Squid's own word that it listens: the port was only free when chosen, and a server of another
  // test may have taken it since, which a connection alone would reach.
  const std::string listening = " local=" + HostPort() + " ";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Exited(pid_)) {
      pid_ = -1;
      return false;
    }
    const std::string log = CacheLog();
    if (log.find("Accepting HTTP Socket connections") != std::string::npos &&
        log.find(listening) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void SquidProxy::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Exited(pid_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

std::filesystem::path SquidProxy::CacheLogFile() const { return folder_ / "cache.log"; }

std::string SquidProxy::CacheLog() const { return FileText(CacheLogFile()); }

std::string SquidProxy::AccessLog() const { return FileText(folder_ / "access.log"); }

std::string SquidProxy::AccessLogWhen(const std::function<bool(const std::string&)>& ready,
                                      std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string log = AccessLog();
  while (!ready(log) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = AccessLog();
  }
  return log;
}

}  // namespace testhttp
