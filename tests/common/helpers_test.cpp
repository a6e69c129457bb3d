#include "Common/DateHelpers.h"
#include "Common/PathHelpers.h"
#include "Common/StringHelpers.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

#include "support/process/process.h"
#include "support/scratch/scratch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace {

struct JoinCase {
  std::wstring dir, name;
  BOOL ok;
  std::wstring joined;
};

TEST(PathHelpers, JoinPathInsertsOneSeparatorAndRefusesWhatDoesNotFit) {
  const std::wstring dir250(250, L'd');
  const JoinCase cases[] = {
      {L"/dir/", L"a.txt", TRUE, L"/dir/a.txt"},
      {L"/dir", L"a.txt", TRUE, L"/dir/a.txt"},
      {L"", L"a.txt", TRUE, L"a.txt"},
      {dir250, std::wstring(8, L'n'), TRUE, dir250 + L"/" + std::wstring(8, L'n')},  // 259
      {dir250, std::wstring(9, L'n'), FALSE, L"old"},                              // 260
      {dir250 + L"/", std::wstring(8, L'n'), TRUE, dir250 + L"/" + std::wstring(8, L'n')},
      {dir250 + L"/", std::wstring(9, L'n'), FALSE, L"old"},
  };
  for (const JoinCase& c : cases) {
    wchar_t out[MAX_PATH] = L"old";
    EXPECT_EQ(JoinPath(out, c.dir, c.name), c.ok) << c.dir.size() << "+" << c.name.size();
    EXPECT_EQ(std::wstring(out), c.joined);
  }
}

TEST(PathHelpers, CutAtLastBackslashLeavesTheParentFolder) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"/a/b/c.cfg", L"/a/b"}, {L"/a/b/", L"/a"}, {L"/x", L"/x"}, {L"x/", L"x/"},
      {L"a", L"a"},             {L"", L""},        {L"ab/c", L"ab"}, {L"//", L"//"},
  };
  for (const auto& [in, expected] : cases) {
    wchar_t path[MAX_PATH];
    std::wcscpy(path, in);
    CutAtLastBackslash(path);
    EXPECT_STREQ(path, expected) << in;
  }
  CutAtLastBackslash(nullptr);
}

TEST(PathHelpers, FileNameFromPathKeepsTheExtension) {
  EXPECT_EQ(FileNameFromPath(L"/x/setup.exe"), L"setup.exe");
  EXPECT_EQ(FileNameFromPath(L"setup.exe"), L"setup.exe");
  EXPECT_EQ(FileNameFromPath(L"/x/y/"), L"");
  EXPECT_EQ(FileNameFromPath(L"/x/" + std::wstring(300, L'n') + L".tmp"),
            std::wstring(300, L'n') + L".tmp");
}

TEST(PathHelpers, CopyPrefixCopiesNMinusOneCharacters) {
  const std::wstring long_text(300, L'z');
  const struct {
    int n;
    std::wstring src, expected;
  } cases[] = {
      {0, L"abcdef", L""},          {1, L"abcdef", L""},          {4, L"abcdef", L"abc"},
      {10, L"abc", L"abc"},         {259, long_text, long_text.substr(0, 258)},
      {260, long_text, long_text.substr(0, 259)}, {-1, long_text, long_text.substr(0, 259)},
      {-5, L"ab", L"ab"},
  };
  for (const auto& c : cases) {
    wchar_t out[MAX_PATH];
    std::fill(std::begin(out), std::end(out), L'#');
    CopyPrefix(c.n, out, c.src);
    EXPECT_EQ(std::wstring(out), c.expected) << c.n;
  }
}

TEST(PathHelpers, ProgramDirectoryIsTheFolderOfThisExecutable) {
  wchar_t folder[MAX_PATH + 1] = {};
  GetProgramDirectory(folder);
  const auto expected = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(std::wstring(folder), expected.wstring());
}

// Runs a copy of the probe from the given place and gives what it printed.
std::string RunProbeAt(const std::filesystem::path& program) {
  std::filesystem::copy_file(PROGRAM_FOLDER_PROBE, program);
  return testing_support::RunProgram({program.string()}).output;
}

// The folder's name is bytes: one that is not UTF-8 is the program's folder as it stands, and the
// configuration beside the program is found in it.
TEST(PathHelpers, ProgramDirectoryKeepsTheBytesOfItsName) {
  testing_support::ScratchFolder scratch;
  const auto folder = scratch / "deploy\xFF";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(scratch / "deploy\xEF\xBF\xBD");  // U+FFFD in its place
  testing_support::WriteFile(folder / "downloader.cfg", "x");
  EXPECT_EQ(RunProbeAt(folder / "probe"), folder.string() + "\nfound\n");
}

// Removes a file at the end of the scope.
class RemovedAtTheEnd {
 public:
  explicit RemovedAtTheEnd(std::filesystem::path file) : file_(std::move(file)) {}
  ~RemovedAtTheEnd() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  RemovedAtTheEnd(const RemovedAtTheEnd&) = delete;
  RemovedAtTheEnd& operator=(const RemovedAtTheEnd&) = delete;

 private:
  std::filesystem::path file_;
};

TEST(PathHelpers, AProgramInTheRootFolderHasTheRootForItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may put a program into /";
  const std::filesystem::path program = "/dl-program-folder-probe-" + std::to_string(getpid());
  RemovedAtTheEnd removed(program);
  std::string output;
  try {
    output = RunProbeAt(program);
  } catch (const std::filesystem::filesystem_error& error) {
    GTEST_SKIP() << "the root folder takes no program here: " << error.what();
  }
  const std::string config = std::filesystem::exists("/downloader.cfg") ? "found" : "missing";
  EXPECT_EQ(output, "/\n" + config + "\n");
}

class ProductInstallPath : public testing::Test {
 protected:
  void SetInstallPath(DWORD type, const void* data, DWORD size) {
    platform::RegKeyCloser key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik\\PeMOCorvane10",
                              KEY_ALL_ACCESS, key.Receive(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.Get(), L"InstallPath", 0, type,
                             static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  void SetText(DWORD type, const std::wstring& text) {
    SetInstallPath(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  testing_support::ScopedRegistry registry_;
};

TEST_F(ProductInstallPath, AppendsASeparatorInEveryCase) {
  const struct {
    DWORD type;
    std::wstring value, expected;
  } cases[] = {
      {REG_SZ, L"/opt/prod", L"/opt/prod/"},
      {REG_SZ, L"/opt/prod/", L"/opt/prod//"},
      {REG_SZ, L"", L"/"},
      {REG_EXPAND_SZ, L"$HOME/prod", L"$HOME/prod/"},
      {REG_SZ, std::wstring(259, L'p'), std::wstring(259, L'p')},  // no room left for "/"
  };
  for (const auto& c : cases) {
    SetText(c.type, c.value);
    wchar_t out[MAX_PATH] = L"old";
    EXPECT_TRUE(GetProductInstallPath(out)) << c.value.size();
    EXPECT_EQ(std::wstring(out), c.expected);
  }
  const wchar_t list[] = L"/opt/a\0";
  SetInstallPath(REG_MULTI_SZ, list, sizeof list);
  wchar_t out[MAX_PATH] = {};
  EXPECT_TRUE(GetProductInstallPath(out));
  EXPECT_STREQ(out, L"/opt/a/");
  EXPECT_FALSE(GetProductInstallPath(nullptr));
}

TEST_F(ProductInstallPath, RefusesWhatIsNotATerminatedStringThatFits) {
  wchar_t out[MAX_PATH] = L"old";
  EXPECT_FALSE(GetProductInstallPath(out));  // no key at all
  EXPECT_STREQ(out, L"old");

  const DWORD number = 5;
  SetInstallPath(REG_DWORD, &number, sizeof number);
  EXPECT_FALSE(GetProductInstallPath(out));
  EXPECT_STREQ(out, L"");

  const wchar_t unterminated[] = {L'/', L'o', L'p', L't'};
  SetInstallPath(REG_SZ, unterminated, sizeof unterminated);
  std::wcscpy(out, L"old");
  EXPECT_FALSE(GetProductInstallPath(out));
  EXPECT_STREQ(out, L"");

  SetInstallPath(REG_SZ, L"/opt", 3);  // not whole characters
  EXPECT_FALSE(GetProductInstallPath(out));

  const wchar_t single[] = {L'/', L'a', L'\0'};
  SetInstallPath(REG_MULTI_SZ, single, sizeof single);  // a list needs two terminators
  EXPECT_FALSE(GetProductInstallPath(out));

  SetText(REG_SZ, std::wstring(260, L'p'));  // larger than 260 characters with its terminator
  EXPECT_FALSE(GetProductInstallPath(out));
}

struct SplitCase {
  std::wstring text, delim;
  std::vector<std::wstring> parts;
};

TEST(StringHelpers, SplitStringTakesTheDelimiterAsOneCharacter) {
  const SplitCase cases[] = {
      {L"2021/04/01", L"/", {L"2021", L"04", L"01"}},
      {L"a//b", L"/", {L"a", L"", L"b"}},
      {L"a/", L"/", {L"a"}},
      {L"/", L"/", {L"/"}},
      {L"", L"/", {}},
      {L"/a", L"/", {L"", L"a"}},
      {L"abc", L"/", {L"abc"}},
      {L"a\r\nb\n", L"\n", {L"a\r", L"b"}},
      {L"a::b", L"::", {L"a", L":b"}},           // one character dropped, whatever the length
      {L"a\u00e9xyz", L"\u00e9", {L"a", L"yz"}},  // bit 0x80: two characters dropped
      {L"a\u00e9", L"\u00e9", {L"a"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::wstring> out{L"stale"};
    EXPECT_TRUE(SplitString(out, c.text, c.delim));
    EXPECT_EQ(out, c.parts) << std::string(c.text.begin(), c.text.end());
  }
}

struct DateCase {
  const wchar_t* text;
  BOOL ok;
  int year, month, day;
};

TEST(DateHelpers, ParseDateYmdAcceptsOnlyTheRanges) {
  const DateCase cases[] = {
      {L"1980/01/01", FALSE, 0, 0, 0},   {L"2999/01/01", FALSE, 0, 0, 0},
      {L"1981/1/1", TRUE, 1981, 1, 1},    {L"2998/12/31", TRUE, 2998, 12, 31},
      {L"2021/13/01", FALSE, 0, 0, 0},   {L"2021/00/10", FALSE, 0, 0, 0},
      {L"2021/01/32", FALSE, 0, 0, 0},   {L"2021/01", FALSE, 0, 0, 0},
      {L"2021/01/01/01", FALSE, 0, 0, 0}, {L" 2021/01/01", FALSE, 0, 0, 0},
      {L"2021/02/31", TRUE, 2021, 2, 31}, {L"2021//01", FALSE, 0, 0, 0},
      {L"-2021/01/01", FALSE, 0, 0, 0},  {L"99999999999999999999/01/01", FALSE, 0, 0, 0},
      {L"0002021/004/0001", TRUE, 2021, 4, 1},
  };
  for (const DateCase& c : cases) {
    int year = -1, month = -1, day = -1;
    EXPECT_EQ(ParseDateYmd(c.text, year, month, day), c.ok) << c.text;
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

TEST(DateHelpers, CompareDateWithNowAgainstLocalMidnight) {
  const std::time_t now = std::time(nullptr);
  std::tm today {};
  localtime_r(&now, &today);
  const int y = today.tm_year + 1900, m = today.tm_mon + 1, d = today.tm_mday;
  std::tm next = today;
  next.tm_mday += 1;
  next.tm_isdst = -1;
  std::mktime(&next);
  if (today.tm_hour == 0 && today.tm_min == 0 && today.tm_sec == 0) GTEST_SKIP() << "midnight";
  EXPECT_EQ(CompareDateWithNow(y, m, d), 1);
  EXPECT_EQ(CompareDateWithNow(next.tm_year + 1900, next.tm_mon + 1, next.tm_mday), -1);
  EXPECT_EQ(CompareDateWithNow(2021, 2, 31), 1);
  EXPECT_EQ(CompareDateWithNow(2998, 12, 31), -1);
}

// The offset east of Greenwich (within a day either way) at which a clock reads `local` seconds
// after midnight at `now`.
long EastOffsetFor(std::time_t now, long local) {
  const long east = ((local - static_cast<long>(now % 86400)) % 86400 + 86400) % 86400;
  return east >= 43200 ? east - 86400 : east;
}

// An offset in the POSIX form of TZ, which counts hours west: east is negative.
std::string PosixOffset(long east) {
  const long size = east < 0 ? -east : east;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld:%02ld", east > 0 ? '-' : '+', size / 3600,
                size / 60 % 60, size % 60);
  return text;
}

// A time zone whose local midnight falls on the given second, so that "now" can be a date's
// midnight on the real clock.
std::string ZoneWithMidnightAt(std::time_t second) {
  return "TST" + PosixOffset(EastOffsetFor(second, 0));
}

// Declared before a ScopedEnv of TZ: the process's own zone again once TZ is restored.
struct ZoneReset {
  ~ZoneReset() { tzset(); }
};

TEST(DateHelpers, CompareDateWithNowIsZeroAtLocalMidnightAndRollsDaysIntoTheNextMonth) {
  ZoneReset reset;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t midnight = std::time(nullptr) + 1;
    testing_support::ScopedEnv zone("TZ", ZoneWithMidnightAt(midnight));
    tzset();
    std::tm local {};
    localtime_r(&midnight, &local);
    ASSERT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0);
    const int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
    // The same day written as a day past the end of the month before (2021/02/31 is 3 March).
    std::tm last_of_previous {};
    last_of_previous.tm_year = local.tm_year;
    last_of_previous.tm_mon = local.tm_mon;
    last_of_previous.tm_mday = 0;
    timegm(&last_of_previous);
    const int rolled_y = last_of_previous.tm_year + 1900, rolled_m = last_of_previous.tm_mon + 1;
    const int rolled_d = last_of_previous.tm_mday + d;

    while (std::time(nullptr) < midnight) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int today = CompareDateWithNow(y, m, d);
    const int rolled = CompareDateWithNow(rolled_y, rolled_m, rolled_d);
    const int yesterday = CompareDateWithNow(y, m, d - 1);
    const int tomorrow = CompareDateWithNow(y, m, d + 1);
    if (std::time(nullptr) != midnight) continue;  // the second ended meanwhile: once more

    EXPECT_EQ(today, 0) << y << "/" << m << "/" << d;
    EXPECT_EQ(rolled, 0) << rolled_y << "/" << rolled_m << "/" << rolled_d;
    EXPECT_EQ(yesterday, 1);
    EXPECT_EQ(tomorrow, -1);
    return;
  }
  FAIL() << "no second was quiet enough to compare within it";
}

// A zone (POSIX form) with daylight saving time one hour ahead of standard time, whose clock reads
// `local` seconds after midnight at `now`: in daylight saving time from five days before to five
// days after, or in standard time with daylight saving time on two days half a year away.
std::string ZoneWithLocalTimeAt(std::time_t now, long local, bool daylight) {
  const long east = EastOffsetFor(now, local) - (daylight ? 3600 : 0);  // the standard offset
  std::tm utc {};
  gmtime_r(&now, &utc);
  const int today = utc.tm_yday % 365;  // Julian days J1 to J365 leave out 29 February
  const int start = daylight ? today - 5 : today + 182;
  const int end = daylight ? today + 5 : today + 184;
  return "TST" + PosixOffset(east) + "TDT,J" + std::to_string((start + 365) % 365 + 1) + ",J" +
         std::to_string(end % 365 + 1);
}

TEST(DateHelpers, CompareDateWithNowTakesLocalMidnightUnderDaylightSavingTime) {
  struct Case {
    bool daylight;
    long local;      // seconds after local midnight now
    int days_ahead;  // the date compared: today or tomorrow
    int expected;
  };
  const Case cases[] = {
      {true, 30 * 60, 0, 1},                // half an hour into the day in summer time
      {false, 23 * 3600 + 30 * 60, 1, -1},  // half an hour before the next in winter time
  };
  ZoneReset reset;
  for (const Case& c : cases) {
    const std::time_t now = std::time(nullptr);
    const std::string zone_text = ZoneWithLocalTimeAt(now, c.local, c.daylight);
    testing_support::ScopedEnv zone("TZ", zone_text);
    tzset();
    std::tm local {};
    localtime_r(&now, &local);
    ASSERT_EQ(local.tm_isdst, c.daylight ? 1 : 0) << zone_text;
    ASSERT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, c.local) << zone_text;
    const int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday + c.days_ahead;
    EXPECT_EQ(CompareDateWithNow(y, m, d), c.expected) << zone_text;
  }
}

}  // namespace
