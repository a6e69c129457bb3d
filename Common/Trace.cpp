#include "Common/Trace.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "Common/LogFile.h"
#include "Common/LumWow64Util.h"
#include "Common/WideFormat.h"
#include "platform/error/last_error.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

constexpr std::size_t kMessageCapacity = 1024;
constexpr std::size_t kLineCapacity = 1536;

// Set by a kind-5 InitTraceTarget and never cleared.
std::atomic<int> g_muted{0};

const wchar_t* TagOf(BYTE level) {
  switch (level) {
    case kTraceLevelAssert: return L"ASS";
    case kTraceLevelError: return L"ERR";
    case kTraceLevelWarning: return L"WAR";
    case kTraceLevelTrace: return L"TRA";
    case kTraceLevelFunction: return L"FUN";
    default: return L"LOG";
  }
}

// The debugger output of this platform: one line on standard error, converted through a buffer
// on the stack; the stream stays locked so that the pieces of one line stay together.
void WriteToDebugger(const wchar_t* line) {
  std::wstring_view text(line);
  std::array<char, 256> buffer;
  flockfile(stderr);
  while (!text.empty()) {
    std::size_t consumed = 0;
    const std::size_t bytes = platform::ToUtf8Into(text, buffer, &consumed);
    std::fwrite(buffer.data(), 1, bytes, stderr);
    text.remove_prefix(consumed);
  }
  std::fputc('\n', stderr);
  funlockfile(stderr);
}

// Keeps the caller's last error across a trace call, whatever the sink did.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(saved_); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  DWORD saved_;
};

void LogWriteMessage(BYTE output, BYTE level, const wchar_t* message) {
  LastErrorKeeper keeper;
  wchar_t line[kLineCapacity] = {};
  FormatWideTruncated(line, kLineCapacity, L"[%s] %s", TagOf(level), message);
  if (output == kTraceToDebugger) {
    WriteToDebugger(line);
  } else {
    LogToFile(L"%s", line);
  }
}

int LogWriteLastErrorMessage(BYTE output, const wchar_t* message) {
  const DWORD error = GetLastError();
  wchar_t text[kLineCapacity] = {};
  FormatWideTruncated(text, kLineCapacity, L"%s (LastError:%d)", message,
                      static_cast<int>(error));
  LogWrite(output, kTraceLevelError, L"%s", text);
  return 0;
}

}  // namespace

void LogWrite(BYTE output, BYTE level, const wchar_t* format, ...) {
  if (g_muted.load() == 1 || format == nullptr) return;
  wchar_t message[kMessageCapacity] = {};
  va_list args;
  va_start(args, format);
  FormatWideTruncatedV(message, kMessageCapacity, format, args);
  va_end(args);
  LogWriteMessage(output, level, message);
}

int LogWriteLastError(BYTE output, const wchar_t* format, ...) {
  if (g_muted.load() == 1 || format == nullptr) return 0;
  wchar_t message[kMessageCapacity] = {};
  va_list args;
  va_start(args, format);
  FormatWideTruncatedV(message, kMessageCapacity, format, args);
  va_end(args);
  return LogWriteLastErrorMessage(output, message);
}

TraceTarget* InitTraceTarget(TraceTarget* record, DWORD kind) {
  if (record == nullptr) return nullptr;
  record->kind = kind;
  record->output = kTraceToLogFile;
  if (kind == kTraceKindMute) g_muted.store(1);
  return record;
}

void TraceV(const TraceTarget* record, const wchar_t* format, ...) {
  if (record == nullptr || format == nullptr) return;
  wchar_t message[kMessageCapacity] = {};
  va_list args;
  va_start(args, format);
  FormatWideTruncatedV(message, kMessageCapacity, format, args);
  va_end(args);
  const auto output = static_cast<BYTE>(record->output);
  switch (record->kind) {
    case kTraceKindLog: LogWrite(output, kTraceLevelLog, L"%s", message); break;
    case kTraceKindAssert: LogWrite(output, kTraceLevelAssert, L"%s", message); break;
    case kTraceKindError: LogWriteLastError(output, L"%s", message); break;
    case kTraceKindTrace:
      if (IsTraceSwitchOn() == 1) LogWrite(output, kTraceLevelTrace, L"%s", message);
      break;
    default: break;
  }
}

int IsTraceSwitchOn() {
  // The key path and the processor are learned once; the value is read on every call, so the
  // switch can be turned while the program runs.
  static const auto [keyPath, amd64] = [] {
    CLumWow64Util wow64;
    wow64.Init();
    const bool isAmd64 = wow64.IsAmd64() != FALSE;
    wchar_t path[MAX_PATH] = {};
    FormatWideTruncated(path, MAX_PATH, L"%s\\%s", kTraceSwitchKeyBase, kTraceSwitchKeyName);
    return std::pair<std::wstring, bool>(path, isAmd64);
  }();
  HKEY opened = nullptr;
  const REGSAM access = KEY_READ | (amd64 ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, access, &opened) != 0 || !opened) {
    return 0;
  }
  platform::RegKeyCloser key(opened);
  DWORD value = 0;
  DWORD size = sizeof(value);
  return RegQueryValueExW(key.Get(), kTraceSwitchValue, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(&value), &size) == 0 &&
                 value == 1
             ? 1
             : 0;
}

void TraceAssertion(const wchar_t* condition, const wchar_t* file, int line) {
  TraceTarget record{};
  InitTraceTarget(&record, kTraceKindAssert);
  TraceV(&record, L"<%s>, FILE(%s) LINE(%d)", condition, file, line);
}

void TraceError(const wchar_t* format, ...) {
  if (format == nullptr) return;
  LastErrorKeeper keeper;
  wchar_t message[kMessageCapacity] = {};
  va_list args;
  va_start(args, format);
  FormatWideTruncatedV(message, kMessageCapacity, format, args);
  va_end(args);
  TraceTarget record{};
  InitTraceTarget(&record, kTraceKindError);
  TraceV(&record, L"%s", message);
}
