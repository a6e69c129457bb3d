// The start dates of the end-of-support notice: "YYYY/MM/DD" and a comparison with today.
#pragma once

#include "platform/types/win_types.h"

#include <string>

// Accepts three "/"-separated parts of decimal digits with 1980 < year < 2999, 0 < month < 13
// and 0 < day < 32; on failure all three outputs are 0.
BOOL ParseDateYmd(const std::wstring& text, int& year, int& month, int& day);

// 1 when now is later than local midnight of the date, 0 when equal to the second, -1 when that
// midnight is still ahead. Days past the month's end roll over into the next month.
int CompareDateWithNow(int year, int month, int day);
