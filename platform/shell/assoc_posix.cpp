#include "platform/shell/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

extern char** environ;

namespace {

constexpr auto kQueryTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxQueryOutput = 4096;

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// A program name as a full path: as it is with a folder, else the first match along PATH.
std::optional<std::string> ResolveProgram(const std::string& name) {
  if (name.find('/') == std::string::npos) return platform::FindOnPath(name);
  if (platform::IsExecutableFile(name)) return name;
  return std::nullopt;
}

// The first line a program writes, or nothing when it fails or takes more than kQueryTimeout to
// finish. Output past kMaxQueryOutput is read and dropped, so that the program never blocks on a
// full pipe while it is waited for.
std::optional<std::string> FirstLineOf(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + kQueryTimeout;
  bool timed_out = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fd{out[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;  // a signal: wait again for the time left
    if (ready <= 0) {  // the time is up, or the pipe cannot be waited on
      timed_out = true;
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, std::min(static_cast<std::size_t>(n), kMaxQueryOutput - text.size()));
  }
  ::close(out[0]);
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  text = text.substr(0, text.find('\n'));
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The "Exec" value of a desktop entry, searched where the desktop looks for applications.
std::optional<std::string> DesktopEntryExec(const std::string& desktop_id) {
  if (desktop_id.find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> folders{Env("XDG_DATA_HOME", (Env("HOME", "/") + "/.local/share").c_str())};
  for (const std::string& dir : SplitList(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
    folders.push_back(dir);
  }
  for (const std::string& folder : folders) {
    std::ifstream entry(folder + "/applications/" + desktop_id);
    if (!entry) continue;
    bool in_main_group = false;
    for (std::string line; std::getline(entry, line);) {
      if (!line.empty() && line.front() == '[') {
        in_main_group = line == "[Desktop Entry]";
      } else if (in_main_group && line.rfind("Exec=", 0) == 0) {
        return line.substr(5);
      }
    }
  }
  return std::nullopt;
}

// The program of a desktop entry's Exec value: its first word, double quotes and their escapes
// undone.
std::string FirstExecWord(const std::string& exec) {
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      word.push_back(exec[++i]);
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!word.empty()) break;
    } else {
      word.push_back(c);
    }
  }
  return word;
}

bool IsUrlScheme(const std::wstring& kind) { return platform::HasUrlScheme(kind + L":"); }

struct Association {
  std::wstring command;
  std::string program;  // the command's first word
};

std::optional<Association> Find(const std::wstring& kind, const std::wstring& verb) {
  if (auto command = platform::RegisteredCommand(kind, verb)) {
    const auto words = platform::SplitCommandLine(*command);
    if (words.empty()) return std::nullopt;
    return Association{*command, platform::ToUtf8(words.front())};
  }
  if (verb != L"open" || !IsUrlScheme(kind)) return std::nullopt;
  const auto desktop_id =
      FirstLineOf({"xdg-mime", "query", "default", "x-scheme-handler/" + platform::ToUtf8(kind)});
  if (!desktop_id) return std::nullopt;
  const auto exec = DesktopEntryExec(*desktop_id);
  if (!exec) return std::nullopt;
  return Association{platform::FromUtf8(*exec), FirstExecWord(*exec)};
}

}  // namespace

HRESULT AssocQueryStringW(DWORD flags, DWORD str, const wchar_t* assoc, const wchar_t* extra,
                          wchar_t* out, DWORD* out_size) {
  if (flags != 0 || assoc == nullptr || *assoc == L'\0' || out_size == nullptr ||
      (str != ASSOCSTR_COMMAND && str != ASSOCSTR_EXECUTABLE)) {
    return E_INVALIDARG;
  }
  const std::wstring verb = extra != nullptr && *extra != L'\0' ? extra : L"open";
  const auto found = Find(assoc, verb);
  if (!found) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);

  std::wstring answer = found->command;
  if (str == ASSOCSTR_EXECUTABLE) {
    const auto program = ResolveProgram(found->program);
    if (!program) return HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION);
    answer = platform::FromUtf8(*program);
  }
  const DWORD needed = static_cast<DWORD>(answer.size() + 1);
  if (out == nullptr) {
    *out_size = needed;
    return S_FALSE;
  }
  if (*out_size < needed) {
    *out_size = needed;
    return E_POINTER;
  }
  std::copy(answer.begin(), answer.end(), out);
  out[answer.size()] = L'\0';
  *out_size = needed;
  return S_OK;
}
