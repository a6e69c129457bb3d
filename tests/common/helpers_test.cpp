#include "Common/DateHelpers.h"
#include "Common/PathHelpers.h"
#include "Common/StringHelpers.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

#include "support/scratch/scratch.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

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

// Results of the date probe at a fixed moment (faketime freezes the clock there) in a time zone.
std::string CompareAt(const std::string& moment, const std::string& zone,
                      const std::vector<std::string>& dates) {
  std::vector<std::string> args{"faketime", moment, DATE_PROBE};
  args.insert(args.end(), dates.begin(), dates.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text{"TZ=" + zone, "PATH=/usr/bin:/bin",
                                    // The preloaded clock cannot come before a sanitizer runtime.
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while (spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (spawned == 0) waitpid(child, nullptr, 0);
  return text;
}

TEST(DateHelpers, CompareDateWithNowIsZeroAtLocalMidnightAndRollsOverTheMonth) {
  // 2021/02/31 is 3 March 2021, as are 2021/03/03 and month 15 of 2020; at that midnight all
  // three are "now".
  const std::vector<std::string> dates{"2021", "3", "3",  "2021", "2", "31", "2021", "3", "2",
                                       "2021", "3", "4",  "2021", "2", "32", "2020", "15", "3"};
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    EXPECT_EQ(CompareAt("2021-03-03 00:00:00", zone, dates), "0\n0\n1\n-1\n-1\n0\n") << zone;
    EXPECT_EQ(CompareAt("2021-03-03 00:00:01", zone, {"2021", "2", "31"}), "1\n") << zone;
    EXPECT_EQ(CompareAt("2021-03-02 23:59:59", zone, {"2021", "2", "31"}), "-1\n") << zone;
  }
}

}  // namespace
