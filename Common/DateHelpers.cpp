#include "Common/DateHelpers.h"

#include "Common/StringHelpers.h"

#include <climits>
#include <ctime>
#include <vector>

namespace {

bool AllDigits(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// The value of a run of digits, held at INT_MAX when it is larger.
int DigitsToInt(const std::wstring& digits) {
  long long value = 0;
  for (const wchar_t c : digits) {
    value = value * 10 + (c - L'0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace

BOOL ParseDateYmd(const std::wstring& text, int& year, int& month, int& day) {
  year = month = day = 0;
  std::vector<std::wstring> parts;
  SplitString(parts, text, L"/");
  if (parts.size() != 3) return FALSE;
  for (const std::wstring& part : parts) {
    if (!AllDigits(part)) return FALSE;
  }
  const int y = DigitsToInt(parts[0]);
  const int m = DigitsToInt(parts[1]);
  const int d = DigitsToInt(parts[2]);
  if (!(1980 < y && y < 2999) || !(0 < m && m < 13) || !(0 < d && d < 32)) return FALSE;
  year = y;
  month = m;
  day = d;
  return TRUE;
}

int CompareDateWithNow(int year, int month, int day) {
  std::tm midnight {};
  midnight.tm_year = year - 1900;
  midnight.tm_mon = month - 1;
  midnight.tm_mday = day;
  midnight.tm_isdst = -1;  // the runtime decides daylight saving
  const std::time_t date = std::mktime(&midnight);
  const std::time_t now = std::time(nullptr);
  if (now > date) return 1;
  if (now == date) return 0;
  return -1;
}
