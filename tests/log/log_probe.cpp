// A helper process for the debug-log tests: things that need a fresh process or a second one.
//   log_probe first-prefix        LogToFile before set-up, then the first prefix of the process
//   log_probe mute DIR            one line, then a kind-5 record, then records that must vanish
//   log_probe write DIR COUNT TAG COUNT lines "TAG i" under lock mode 3; prints each result
//   log_probe rotation DIR MODE TAG
//                                 one line "TAG" with rotation mode MODE, a limit of one record
//                                 and no lock; prints its result
//   log_probe steps DIR LIMIT STEP...
//                                 lock mode 3, rotation mode 2 and a size limit of LIMIT bytes;
//                                 then in order: "w:TEXT" writes the line TEXT and prints its
//                                 result, "signal:NAME" makes the file DIR/NAME, "await:NAME"
//                                 waits up to 10 s for it (exit 4 when it does not come), so that
//                                 two probes can take turns at one log
//   log_probe limited BYTES PROGRAM ARG...
//                                 runs PROGRAM with an address space of at most BYTES
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/LogFile.h"
#include "Common/Trace.h"
#include "log_test_support.h"
#include "platform/error/last_error.h"
#include "platform/text/text.h"
#include "support/scratch/wait.h"

namespace {

LogFileConfig ConfigIn(const std::string& dir) {
  LogFileConfig config;
  config.logPath = platform::FromUtf8(dir + "/trace.log");
  config.keyFilePath = platform::FromUtf8(dir + "/log.key");
  config.identity = logtest::kIdentity;
  config.sizeLimit = 16u << 20;
  config.rotationMode = kLogRotateOldFile;
  config.lockMode = kLogLockShared;
  return config;
}

int FirstPrefix() {
  const DWORD notReady = LogToFile(L"%s", L"x");
  wchar_t prefix[kLogPrefixCapacity];
  DWORD length = 0;
  if (!FormatLogPrefix(prefix, &length)) return 2;
  std::printf("%lu %s\n", static_cast<unsigned long>(notReady), platform::ToUtf8(prefix).c_str());
  return 0;
}

int Mute(const std::string& dir) {
  if (SetUpLogFile(ConfigIn(dir)) != 0) return 2;
  LogWrite(kTraceToLogFile, kTraceLevelLog, L"before");
  TraceTarget record{};
  InitTraceTarget(&record, kTraceKindMute);
  for (DWORD kind : {kTraceKindLog, kTraceKindAssert, kTraceKindError}) {
    InitTraceTarget(&record, kind);
    TraceV(&record, L"after %u", kind);
  }
  LogWrite(kTraceToLogFile, kTraceLevelLog, L"after");
  LogWrite(kTraceToDebugger, kTraceLevelLog, L"after");
  SetLastError(9);
  const int result = LogWriteLastError(kTraceToLogFile, L"after");
  return result == 0 && GetLastError() == 9 ? 0 : 3;
}

int Rotation(const std::string& dir, int mode, const std::string& tag) {
  LogFileConfig config = ConfigIn(dir);
  config.rotationMode = mode;
  config.lockMode = kLogLockNone;
  config.sizeLimit = 128 + 64;
  if (SetUpLogFile(config) != 0) return 2;
  std::printf("%lu\n", static_cast<unsigned long>(LogFileWriteLine(
                            (platform::FromUtf8(tag) + L"\r\n").c_str())));
  return 0;
}

int Write(const std::string& dir, int count, const std::string& tag) {
  if (SetUpLogFile(ConfigIn(dir)) != 0) return 2;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const DWORD result = LogToFile(L"%S %d %s", tag.c_str(), i, std::wstring(100, L'w').c_str());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("%lu %lld\n", static_cast<unsigned long>(result),
                static_cast<long long>(elapsed.count()));
  }
  return 0;
}

int Steps(const std::string& dir, DWORD limit, const std::vector<std::string>& steps) {
  LogFileConfig config = ConfigIn(dir);
  config.sizeLimit = limit;
  if (SetUpLogFile(config) != 0) return 2;
  for (const std::string& step : steps) {
    const std::size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (verb == "w") {
      const DWORD result = LogToFile(L"%s", platform::FromUtf8(value).c_str());
      std::printf("%s=%lu\n", value.c_str(), static_cast<unsigned long>(result));
      std::fflush(stdout);
    } else if (verb == "signal") {
      std::ofstream(std::filesystem::path(dir) / value).put('x');
    } else if (verb == "await") {
      if (!testing_support::WaitForFile(std::filesystem::path(dir) / value, 10000)) return 4;
    } else {
      return 1;
    }
  }
  return 0;
}

// Limits the address space, then becomes the program: what it maps and allocates counts.
int Limited(const char* bytes, char** argv) {
  const rlimit limit{std::strtoull(bytes, nullptr, 10), std::strtoull(bytes, nullptr, 10)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  execv(argv[0], argv);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "first-prefix") return FirstPrefix();
  if (role == "mute" && argc == 3) return Mute(argv[2]);
  if (role == "write" && argc == 5) return Write(argv[2], std::atoi(argv[3]), argv[4]);
  if (role == "rotation" && argc == 5) return Rotation(argv[2], std::atoi(argv[3]), argv[4]);
  if (role == "steps" && argc >= 4) {
    return Steps(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
                 std::vector<std::string>(argv + 4, argv + argc));
  }
  if (role == "limited" && argc >= 4) return Limited(argv[2], argv + 3);
  std::fprintf(stderr,
               "usage: log_probe first-prefix | mute DIR | write DIR COUNT TAG | "
               "rotation DIR MODE TAG | steps DIR LIMIT STEP... | limited BYTES PROGRAM ARG...\n");
  return 1;
}
