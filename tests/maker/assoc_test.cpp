// What opens a URL scheme: the registry stand-in's command, else the desktop's default application.
#include "platform/shell/shell.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "desktop_env.h"
#include "support/scratch/wait.h"

namespace {

using maker_test::InstallProgram;
using maker_test::TestDesktop;
using testing_support::ScratchFolder;

const std::string kProgram = ARGV_DUMP;

class Associations : public testing::Test {
 protected:
  std::wstring Query(DWORD str, const wchar_t* kind, HRESULT expected = S_OK) {
    wchar_t out[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    EXPECT_EQ(AssocQueryStringW(0, str, kind, L"open", out, &size), expected);
    return out;
  }
  std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

  ScratchFolder root_;
  TestDesktop desktop_{root_};
};

TEST_F(Associations, RegisteredCommandNamesTheExecutable) {
  const std::string browser = root_ / "Web Browser/Browser";
  InstallProgram(kProgram, browser);
  const std::wstring command = L"\"" + W(browser) + L"\" -osint -url \"%1\"";
  TestDesktop::RegisterCommand(HKEY_LOCAL_MACHINE, L"http", command);

  EXPECT_EQ(Query(ASSOCSTR_COMMAND, L"http"), command);
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"http"), W(browser));

  // The current user's registration comes first.
  const std::string mine = root_ / "mine/browser";
  InstallProgram(kProgram, mine);
  TestDesktop::RegisterCommand(HKEY_CURRENT_USER, L"http", W(mine) + L" %1");
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"http"), W(mine));
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"https", HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)), L"");
}

TEST_F(Associations, DesktopDefaultApplicationAnswersOtherwise) {
  const std::string browser = root_ / "bin/web-browser";
  InstallProgram(kProgram, browser);
  desktop_.SetDefaultApplication("http", "test-browser.desktop", browser + " --new-window %u");
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"http"), W(browser));
  EXPECT_EQ(Query(ASSOCSTR_COMMAND, L"http"), W(browser) + L" --new-window %u");

  // A bare program name is looked up along PATH.
  const testing_support::ScopedEnv path("PATH",
                                        root_.Path().string() + "/bin:" + std::getenv("PATH"));
  desktop_.SetDefaultApplication("http", "test-browser.desktop", "web-browser %u");
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"http"), W(browser));
}

TEST_F(Associations, NothingRegisteredIsNoAssociation) {
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"http", HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)), L"");
  // A registered program that is not there names no executable.
  TestDesktop::RegisterCommand(HKEY_CURRENT_USER, L"http", L"/no/such/browser %1");
  EXPECT_EQ(Query(ASSOCSTR_EXECUTABLE, L"http", HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)), L"");
  EXPECT_EQ(Query(ASSOCSTR_COMMAND, L"http"), L"/no/such/browser %1");
}

TEST_F(Associations, ReportsTheSizeItNeeds) {
  TestDesktop::RegisterCommand(HKEY_CURRENT_USER, L"http", L"abc %1");
  DWORD size = 0;
  EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_COMMAND, L"http", nullptr, nullptr, &size), S_FALSE);
  EXPECT_EQ(size, 7u);
  wchar_t small[6] = {};
  size = 6;
  EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_COMMAND, L"http", nullptr, small, &size), E_POINTER);
  EXPECT_EQ(size, 7u);
  wchar_t exact[7] = {};
  EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_COMMAND, L"http", nullptr, exact, &size), S_OK);
  EXPECT_STREQ(exact, L"abc %1");

  EXPECT_EQ(AssocQueryStringW(1, ASSOCSTR_COMMAND, L"http", nullptr, exact, &size), E_INVALIDARG);
  EXPECT_EQ(AssocQueryStringW(0, 3, L"http", nullptr, exact, &size), E_INVALIDARG);
  EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_COMMAND, nullptr, nullptr, exact, &size), E_INVALIDARG);
  EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_COMMAND, L"http", nullptr, exact, nullptr), E_INVALIDARG);
}

// The desktop's answer is waited for at most five seconds, whatever the query program does.
struct SlowQuery {
  const char* name;
  const char* output;   // shell commands whose output the query program writes
  bool signal_the_waiter;
};

class HangingDesktopQuery : public testing::TestWithParam<SlowQuery> {
 protected:
  static void Wake(int) {}
};

TEST_P(HangingDesktopQuery, IsGivenUpAfterTheTimeLimit) {
  ScratchFolder root;
  TestDesktop desktop{root};
  const std::string started = root / "started";
  // Starts, says so, writes, and then hangs until it is killed.
  std::filesystem::create_directories(root / "bin");
  testing_support::WriteFile(root / "bin/xdg-mime",
                             std::string("#!/bin/sh\n: > '") + started + "'\n" +
                                 GetParam().output + "\nexec sleep 60\n");
  std::filesystem::permissions(root / "bin/xdg-mime", std::filesystem::perms::owner_all);
  const testing_support::ScopedEnv path("PATH",
                                        root.Path().string() + "/bin:" + std::getenv("PATH"));

  struct sigaction wake {}, before {};
  wake.sa_handler = &HangingDesktopQuery::Wake;  // no SA_RESTART: a wait is interrupted
  ::sigaction(SIGUSR1, &wake, &before);
  const pthread_t waiter = ::pthread_self();
  std::thread interrupter([&] {
    if (!GetParam().signal_the_waiter) return;
    if (!testing_support::WaitForFile(started, 30000)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the waiter is in its wait now
    ::pthread_kill(waiter, SIGUSR1);
  });

  const auto start = std::chrono::steady_clock::now();
  wchar_t out[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  EXPECT_EQ(AssocQueryStringW(0, ASSOCSTR_COMMAND, L"http", L"open", out, &size),
            HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION));
  const auto waited = std::chrono::steady_clock::now() - start;
  interrupter.join();
  ::sigaction(SIGUSR1, &before, nullptr);

  EXPECT_TRUE(std::filesystem::exists(started)) << "the query program did not run";
  EXPECT_LT(waited, std::chrono::seconds(30)) << "waited for the hanging query program to end";
}

INSTANTIATE_TEST_SUITE_P(
    Associations, HangingDesktopQuery,
    testing::Values(SlowQuery{"silent_and_interrupted_by_a_signal", ":", true},
                    SlowQuery{"more_output_than_is_kept", "head -c 65536 /dev/zero | tr '\\0' x",
                              false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
