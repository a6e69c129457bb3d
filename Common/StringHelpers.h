// Small string services of the common code: cutting a string at a delimiter, white space, _wtoi
// and comparison without regard to case.
#pragma once

#include "platform/types/win_types.h"

#include <string>
#include <string_view>
#include <vector>

// Empties out, then appends the parts of text between occurrences of delim (empty parts too).
// The delimiter is taken as one character wide (two when its first character has bit 0x80 set),
// and the loop needs more than one character left, so "/" alone stays one part. Always TRUE.
BOOL SplitString(std::vector<std::wstring>& out, std::wstring text, const std::wstring& delim);

// White space as the wide-character classification counts it, independent of the locale.
bool IsWideSpace(wchar_t c);

// _wtoi: leading white space, an optional sign, decimal digits up to the first other character;
// 0 without digits; values beyond int are held at its limits.
int WideToInt(std::wstring_view text);

