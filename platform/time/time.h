// Local time and the millisecond tick count.
#pragma once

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

// Milliseconds since an unspecified start (the monotonic clock); the 32-bit count wraps after
// about 49.7 days, as GetTickCount's does.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

}  // namespace platform
