/*
 * Tests for the shell layer: command-line splitting, URL detection, program lookup on PATH, and
 * launching programs, documents and URLs through ZvShellExecute and platform::ShellExecute. Launch
 * tests write small sh scripts that record their arguments and working folder into a file. They
 * then wait for that file, because the launched process runs in the background. The Shell fixture
 * gives each test a scratch folder, a scratch registry and a PATH reduced to scratch/bin, so
 * associations and App Paths entries come only from what a test writes. The expected records show
 * arguments reaching programs verbatim, with no shell expansion.
 */
#include "Common/ShellHelpers.h"
#include "platform/error/last_error.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

#include "support/scratch/scratch.h"
#include "support/scratch/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::ScratchFolder;

// A small program that records its arguments, one a line, and its working folder.
fs::path WriteRecorder(const ScratchFolder& scratch, const std::string& name,
                       const fs::path& record) {
  // The script writes record.tmp and then moves it onto record, so the file appears only when
  // complete and a waiter never reads half a record. printf '%s\n' puts each argument on its own
  // line; with no arguments it prints one empty line, hence the leading newline expected in the
  // no-argument cases.
  const fs::path program = scratch.Write(
      name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\npwd >> '" +
                record.string() + ".tmp'\n/bin/mv '" + record.string() + ".tmp' '" + record.string() +
                "'\n");
  // Grants execute permission; without it the launcher treats the file as a document, as
  // AFileWithoutExecutePermissionIsADocument shows.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// What the recorder wrote, once it has run (it runs in the background).
std::string WaitForRecord(const fs::path& record) {
  // ZvShellExecute can return before the program has run, so the read waits for the file first.
  testing_support::WaitForFile(record, 10000);
  return ReadFile(record);
}

// Registers an open command for an extension or URL scheme under Software\Classes; %1 in command
// marks where the target goes. An ASSERT failure here ends only this helper, not the calling test.
void SetCommand(HKEY hive, const std::wstring& kind, const std::wstring& command) {
  platform::RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(hive, (L"Software\\Classes\\" + kind + L"\\shell\\open\\command").c_str(),
                            KEY_ALL_ACCESS, key.Receive(), nullptr),
            ERROR_SUCCESS);
  // The byte size counts the terminating null along with the characters.
  ASSERT_EQ(RegSetValueExW(key.Get(), nullptr, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The rows pin the Windows splitting rules. Spaces and tabs separate arguments, and quotes group
// text even mid-word. Backslashes are literal unless they precede a quote: 2n of them give n and
// the quote toggles, while 2n+1 give n plus a literal quote. A doubled quote inside quotes yields
// one quote, and an unclosed quote runs to the end. The last two rows show shell metacharacters
// staying plain text.
TEST(CommandLine, SplitsByTheWindowsRules) {
  const struct {
    std::wstring text;
    std::vector<std::wstring> arguments;
  } cases[] = {
      {L"", {}},
      {L"  \t ", {}},
      {L"  a  b\tc ", {L"a", L"b", L"c"}},
      {L"a  b\tc", {L"a", L"b", L"c"}},
      {L"-url http://example.test/a?b=c", {L"-url", L"http://example.test/a?b=c"}},
      {L"\"a b\" c", {L"a b", L"c"}},
      {L"a\"b c\"d", {L"ab cd"}},
      {L"x\"a b\"y", {L"xa by"}},
      {L"\"\"", {L""}},
      {L"a\\\\b", {L"a\\\\b"}},
      {L"a\\\"b", {L"a\"b"}},
      {L"\"a\\\\\" b", {L"a\\", L"b"}},
      {L"a\\\\\"b c\"", {L"a\\b c"}},
      {L"a\\\\\\\"b", {L"a\\\"b"}},
      {L"\"say \"\"hi\"\"\"", {L"say \"hi\""}},
      {L"\"a\"\"b\"", {L"a\"b"}},
      {L"\"open to the end", {L"open to the end"}},
      {L"$(touch x); rm -rf /", {L"$(touch", L"x);", L"rm", L"-rf", L"/"}},
      {L"; rm -rf / & $(x) `y` |z", {L";", L"rm", L"-rf", L"/", L"&", L"$(x)", L"`y`", L"|z"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.text), c.arguments);
  }
}

// A URL with a server needs a scheme, then //, then a non-empty host. mailto has a scheme but no
// server, and text starting with a digit has no scheme. HasUrlScheme rejects c:/x, so a drive path
// is not taken for a scheme.
TEST(UrlDetection, SchemeAndServerMakeAUrl) {
  EXPECT_TRUE(IsUrlWithServer(L"https://example.com/notice"));
  EXPECT_TRUE(IsUrlWithServer(L"http://user@host:8080"));
  EXPECT_FALSE(IsUrlWithServer(L"https://"));
  EXPECT_FALSE(IsUrlWithServer(L"mailto:someone@example.com"));
  EXPECT_FALSE(IsUrlWithServer(L"/tmp/setup.exe"));
  EXPECT_FALSE(IsUrlWithServer(L"1http://x"));
  EXPECT_TRUE(platform::HasUrlScheme(L"mailto:x"));
  EXPECT_FALSE(platform::HasUrlScheme(L"c:/x"));
}

class Shell : public testing::Test {
 protected:
  // Members are built in declaration order, so scratch_ exists before path_ uses it to set PATH.
  ScratchFolder scratch_;
  ScopedRegistry registry_;
  // No xdg-open of the machine's own: the tests put their own on PATH where they need one.
  ScopedEnv path_{"PATH", (scratch_ / "bin").string()};
};

TEST_F(Shell, ProgramsGetTheirArgumentsVerbatimWithoutAShell) {
  const fs::path record = scratch_ / "record";
  const fs::path program = WriteRecorder(scratch_, "setup.sh", record);
  fs::create_directories(scratch_ / "work");
  // The arguments hold a quoted pair with a space, $(...), a quoted semicolon and a non-ASCII
  // character. The recorder must see each one as given, the character in UTF-8, and no file named
  // pwned may appear anywhere.
  ASSERT_EQ(ZvShellExecute(L"open", program.wstring(), L"\"a b\" $(touch pwned) ';' \u30D7",
                           platform::SW_SHOW),
            ERROR_SUCCESS);
  // The last line is the working folder: with no directory given, the program starts in the test's
  // current folder.
  EXPECT_EQ(WaitForRecord(record),
            "a b\n$(touch\npwned)\n';'\n\xE3\x83\x97\n" + fs::current_path().string() + "\n");
  EXPECT_FALSE(fs::exists(scratch_ / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

// A program and a document in a folder whose name is not UTF-8 are found and handed on byte for
// byte; a name that no file can hold is refused.
TEST_F(Shell, PathsAreTakenByteForByte) {
  // The folder name contains bytes that are not valid UTF-8.
  const fs::path folder = scratch_ / "d\x83\x65";
  fs::create_directories(folder);
  const fs::path record = scratch_ / "record";
  const fs::path program = WriteRecorder(scratch_, "d\x83\x65/setup.sh", record);
  // FromNativePath carries the raw bytes into the wide string, and the launcher maps them back, so
  // the program is found at its true path.
  ASSERT_EQ(ZvShellExecute(L"open", platform::FromNativePath(program.string()), L"", platform::SW_SHOW),
            ERROR_SUCCESS);
  EXPECT_EQ(WaitForRecord(record), "\n" + fs::current_path().string() + "\n");  // no arguments

  const fs::path opened = scratch_ / "opened";
  // Text documents now open with the viewer recorder, and the document path replaces %1.
  SetCommand(HKEY_CURRENT_USER, L".txt", L"\"" + WriteRecorder(scratch_, "viewer", opened).wstring() + L"\" \"%1\"");
  const fs::path document = scratch_.Write("d\x83\x65/notes.txt", "n");
  ASSERT_EQ(ZvShellExecute(L"open", platform::FromNativePath(document.string()), L"", platform::SW_SHOW),
            ERROR_SUCCESS);
  // The viewer receives the document path with the same bytes it has on disk.
  EXPECT_EQ(WaitForRecord(opened), document.string() + "\n" + fs::current_path().string() + "\n");

  SetLastError(0);
  // A lone high surrogate has no native encoding, so the call fails with ERROR_INVALID_NAME; a
  // result of 32 or less means failure.
  EXPECT_LE(platform::ShellExecute(L"open", scratch_.Wide() + L"/x\xD800", L"", L"", platform::SW_SHOW), 32);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// Each failure sets its own last error: missing file, missing parent folder, bare name not found,
// verb with no association, nonexistent working folder, and empty file name.
TEST_F(Shell, ErrorsOfTheShell) {
  const struct {
    std::wstring verb, file, directory;
    DWORD error;
  } cases[] = {
      {L"open", (scratch_ / "absent.exe").wstring(), L"", ERROR_FILE_NOT_FOUND},
      {L"open", (scratch_ / "no/such/absent.exe").wstring(), L"", ERROR_PATH_NOT_FOUND},
      {L"open", L"absent.exe", L"", ERROR_FILE_NOT_FOUND},
      {L"print", (scratch_ / "x").wstring(), L"", ERROR_NO_ASSOCIATION},
      {L"open", L"absent.exe", (scratch_ / "no-folder").wstring(), ERROR_DIRECTORY},
      {L"open", L"", L"", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Seeding an unrelated value shows the call itself set the error.
    SetLastError(12345);
    EXPECT_LE(platform::ShellExecute(c.verb, c.file, L"", c.directory, platform::SW_SHOW), 32);
    EXPECT_EQ(GetLastError(), c.error) << std::string(c.file.begin(), c.file.end());
  }
}

TEST_F(Shell, PathSearchTakesExecutablesFromAbsoluteFoldersOnly) {
  for (const char* name : {"bin/tool", "here/local", "in-the-current-folder"}) {
    fs::permissions(scratch_.Write(name, "#!/bin/sh\n"), fs::perms::owner_all);
  }
  // Sits in an absolute PATH folder but lacks execute permission, so the search must skip it.
  scratch_.Write("bin/notes", "text");
  // An empty entry and "here" would both mean folders below the current one.
  ScopedEnv path("PATH", ":here:" + (scratch_ / "bin").string() + "/");
  // Moving into scratch makes 'here' and the current folder real candidates, so rejecting them
  // shows relative entries are ignored.
  const fs::path old = fs::current_path();
  fs::current_path(scratch_.Path());
  // The trailing slash on the bin entry does not change the returned path.
  EXPECT_EQ(platform::FindOnPath("tool"), (scratch_ / "bin/tool").string());
  EXPECT_EQ(platform::FindOnPath("notes"), std::nullopt) << "not executable";
  EXPECT_EQ(platform::FindOnPath("local"), std::nullopt);
  EXPECT_EQ(platform::FindOnPath("in-the-current-folder"), std::nullopt);
  EXPECT_EQ(platform::FindOnPath("bin/tool"), std::nullopt) << "not a bare name";
  fs::current_path(old);
}

TEST_F(Shell, AFileWithoutExecutePermissionIsADocument) {
  const fs::path record = scratch_ / "record";
  // The handler is named xdg-open and lives in scratch/bin on PATH, so the non-executable file is
  // handed to it.
  const fs::path handler = WriteRecorder(scratch_, "bin/xdg-open", record);
  const fs::path document = scratch_.Write("notice.txt", "hello");
  ASSERT_EQ(ZvShellExecute(L"open", document.wstring(), L"", platform::SW_SHOW), ERROR_SUCCESS);
  EXPECT_EQ(WaitForRecord(record), document.string() + "\n" + fs::current_path().string() + "\n");
}

TEST_F(Shell, UrlsGoToTheRegisteredHandlerElseToXdgOpen) {
  const fs::path record = scratch_ / "record";
  const fs::path handler = WriteRecorder(scratch_, "browser", record);
  // The registered https command places the URL where %1 stands, after a fixed option.
  SetCommand(HKEY_CURRENT_USER, L"https", L"\"" + handler.wstring() + L"\" --new-window \"%1\"");
  // The target goes in as it is: a token inside it is not expanded again.
  ASSERT_EQ(ZvShellExecute(L"open", L"https://example.com/eos?a=1&b=2&q=100%lo%1", L"",
                           platform::SW_SHOW),
            ERROR_SUCCESS);
  // The & and % characters arrive unchanged, and the %1 inside the URL is not replaced a second
  // time.
  EXPECT_EQ(WaitForRecord(record), "--new-window\nhttps://example.com/eos?a=1&b=2&q=100%lo%1\n" +
                                       fs::current_path().string() + "\n");

  const fs::path second = scratch_ / "second";
  // Only https has a registered command, so the http URL falls through to xdg-open from PATH.
  WriteRecorder(scratch_, "bin/xdg-open", second);
  ASSERT_EQ(ZvShellExecute(L"open", L"http://example.com/", L"", platform::SW_SHOW), ERROR_SUCCESS);
  // Only the first line is compared, leaving the working folder unchecked.
  EXPECT_EQ(WaitForRecord(second).substr(0, 20), "http://example.com/\n");
}

TEST_F(Shell, AFailedUrlIsNotRetried) {
  // No handler and no xdg-open on PATH; an App Paths entry for the URL would not be consulted.
  EXPECT_EQ(ZvShellExecute(L"open", L"https://example.com/", L"", platform::SW_SHOW),
            ERROR_NO_ASSOCIATION);
}

class AppPaths : public Shell {
 protected:
  // Writes an App Paths entry whose Path value names the folder a bare program name is started
  // from.
  void Register(const std::wstring& program, const fs::path& folder) {
    platform::RegKeyCloser key;
    ASSERT_EQ(RegCreateKeyExW(
                  HKEY_CURRENT_USER,
                  (L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program).c_str(),
                  KEY_ALL_ACCESS, key.Receive(), nullptr),
              ERROR_SUCCESS);
    const std::wstring path = folder.wstring();
    ASSERT_EQ(RegSetValueExW(key.Get(), L"Path", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
};

TEST_F(AppPaths, ABareNameIsStartedFromItsRegisteredFolder) {
  const fs::path record = scratch_ / "record";
  WriteRecorder(scratch_, "apps/setup.exe", record);
  // Before registration the bare name is neither on PATH nor in the current folder, so it is not
  // found.
  EXPECT_EQ(ZvShellExecute(L"open", L"setup.exe", L"/S", platform::SW_SHOW), ERROR_FILE_NOT_FOUND);
  Register(L"setup.exe", scratch_ / "apps");
  EXPECT_EQ(ZvShellExecute(L"open", L"setup.exe", L"/S", platform::SW_SHOW), ERROR_SUCCESS);
  // The registered folder is also the working folder, as the last recorded line shows.
  EXPECT_EQ(WaitForRecord(record), "/S\n" + (scratch_ / "apps").string() + "\n");
}

TEST_F(AppPaths, AFullPathLooksUpItsFileNameAlone) {
  const fs::path record = scratch_ / "record";
  WriteRecorder(scratch_, "apps/setup.exe", record);
  Register(L"setup.exe", scratch_ / "apps");
  // x/setup.exe does not exist; only its file name is looked up in App Paths, and the program runs
  // from apps.
  EXPECT_EQ(ZvShellExecute(L"open", (scratch_ / "x/setup.exe").wstring(), L"", platform::SW_SHOW),
            ERROR_SUCCESS);
  EXPECT_EQ(WaitForRecord(record), "\n" + (scratch_ / "apps").string() + "\n");
}

TEST_F(AppPaths, TheSecondAttemptsErrorIsReturned) {
  Register(L"setup.exe", scratch_ / "empty");
  fs::create_directories(scratch_ / "empty");
  // The folder exists but holds no setup.exe, so the error is file-not-found.
  EXPECT_EQ(ZvShellExecute(L"open", L"setup.exe", L"", platform::SW_SHOW), ERROR_FILE_NOT_FOUND);
  Register(L"setup.exe", scratch_ / "missing");
  // With a registered folder that does not exist, the launch fails with ERROR_DIRECTORY.
  EXPECT_EQ(ZvShellExecute(L"open", L"setup.exe", L"", platform::SW_SHOW), ERROR_DIRECTORY);
}

}  // namespace
