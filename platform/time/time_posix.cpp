#include "platform/time/time.h"

#include <ctime>

namespace platform {

void GetLocalTime(SYSTEMTIME* time) {
  if (!time) return;
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local {};
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

ULONGLONG GetTickCount64() {
  timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

bool UtcCalendarTime(std::int64_t seconds, std::tm& out) {
  const std::time_t as_time = static_cast<std::time_t>(seconds);
  return gmtime_r(&as_time, &out) != nullptr;
}

}  // namespace platform
