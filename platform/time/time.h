// Local time and the millisecond tick count.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/types/win_types.h"

namespace platform {

// The fields of a calendar time, as GetLocalTime fills them (day of week 0 = Sunday).
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The current local time, in the time zone of the process (TZ).
void GetLocalTime(SYSTEMTIME* time);

// The UTC calendar time of seconds since 1970; false when the C library cannot represent it.
bool UtcCalendarTime(std::int64_t seconds, std::tm& out);

// Milliseconds since an unspecified start (the monotonic clock); the 32-bit count wraps after
// about 49.7 days, as GetTickCount's does.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

}  // namespace platform
