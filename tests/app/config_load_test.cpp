// The configuration of a download run: which URL key is read, what the base URL, the paths and
// the download map become, the download folder, and what a failed load leaves alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "app/app_test_support.h"
#include "platform/sys/sys.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace {

namespace fs = std::filesystem;
using app_test::WriteConfig;
using testing_support::ScopedRegistry;
using testing_support::ScratchFolder;

// Every key a test may ask for, each with a URL of its own.
constexpr char kAllKeys[] =
    "master_url=http://h/1/a.exe\n"
    "master_url_x64=http://h/1x64/a.exe\n"
    "master_url_nt32=http://h/1nt32/a.exe\n"
    "master_url2=http://h/2/a.exe\n"
    "master_url3=http://h/3/a.exe\n"
    "master_url3_x64=http://h/3x64/a.exe\n"
    "master_url3_nt32=http://h/3nt32/a.exe\n";

platform::sys::VersionRecord System(WORD architecture) {
  platform::sys::VersionRecord r = platform::sys::DefaultVersionRecord();
  r.native_architecture = r.process_architecture = architecture;
  r.native_machine = architecture == platform::sys::PROCESSOR_ARCHITECTURE_ARM64
                         ? platform::sys::IMAGE_FILE_MACHINE_ARM64
                     : architecture == platform::sys::PROCESSOR_ARCHITECTURE_AMD64
                         ? platform::sys::IMAGE_FILE_MACHINE_AMD64
                         : platform::sys::IMAGE_FILE_MACHINE_I386;
  return r;
}

class ConfigLoad : public testing::Test {
 protected:
  void SetUp() override {
    platform::ui::SetResourceModule(&res::Module());
    dlg_.m_strConfigFolder = folder_.Wide();
    fs::create_directory(folder_ / "tmp");
  }
  void TearDown() override { platform::ui::SetResourceModule(nullptr); }

  void Write(const std::string& ini) { WriteConfig(folder_ / "downloader.cfg", ini); }

  std::map<std::wstring, std::wstring> DownloadMap() {
    std::map<std::wstring, std::wstring> entries;
    dlg_.m_mapDownload.ForEach(
        [&](const std::wstring& url, const std::wstring& path) { entries[url] = path; });
    return entries;
  }

  ScopedRegistry registry_;
  ScratchFolder folder_;
  testing_support::ScopedEnv tmpdir_{"TMPDIR", (folder_ / "tmp").string()};
  CDownloaderDlg dlg_;
};

struct KeyCase {
  const char* name;
  const char* platform;
  WORD architecture;
  int urlIndex;
  const wchar_t* baseUrl;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class UrlKeys : public ConfigLoad, public testing::WithParamInterface<KeyCase> {};

TEST_P(UrlKeys, FollowTheIndexAndThePlatform) {
  platform::sys::ScopedVersionRecord system(System(GetParam().architecture));
  Write(std::string("[common]\nplatform=") + GetParam().platform + "\n" + kAllKeys);
  ASSERT_EQ(dlg_.LoadConfig(GetParam().urlIndex), 0u);
  EXPECT_EQ(g_strBaseUrl.Get(), GetParam().baseUrl);
}

constexpr WORD kX64 = platform::sys::PROCESSOR_ARCHITECTURE_AMD64;
constexpr WORD kX86 = platform::sys::PROCESSOR_ARCHITECTURE_INTEL;
constexpr WORD kArm64 = platform::sys::PROCESSOR_ARCHITECTURE_ARM64;
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlKeys,
    testing::Values(KeyCase{"index_1_is_the_plain_key", "0", kX64, 1, L"http://h/1/"},
                    KeyCase{"index_below_2_is_the_plain_key", "0", kX64, 0, L"http://h/1/"},
                    KeyCase{"index_2", "0", kX64, 2, L"http://h/2/"},
                    KeyCase{"platform_2_reads_plain_keys", "2", kX64, 3, L"http://h/3/"},
                    KeyCase{"x64", "1", kX64, 3, L"http://h/3x64/"},
                    KeyCase{"x64_index_1", "1", kX64, 1, L"http://h/1x64/"},
                    KeyCase{"x86_is_nt32", "1", kX86, 3, L"http://h/3nt32/"},
                    KeyCase{"arm64_is_nt32", "1", kArm64, 3, L"http://h/3nt32/"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConfigLoad, FillsThePathsTheMapAndAFreshPrivateFolder) {
  Write("[common]\nmaster_url=http://127.0.0.1:8080/pub/setup.exe\n");
  ASSERT_EQ(dlg_.LoadConfig(1), 0u);
  const std::wstring folder = g_strTempDir.Get();
  EXPECT_EQ(fs::path(folder).parent_path(), folder_ / "tmp");
  EXPECT_EQ(fs::path(folder).filename().string().rfind("pem", 0), 0u) << fs::path(folder);
  struct stat st {};
  ASSERT_EQ(stat(fs::path(folder).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(g_strBaseUrl.Get(), L"http://127.0.0.1:8080/pub/");
  EXPECT_EQ(dlg_.m_strPackagePath, folder + L"/setup.exe");
  EXPECT_EQ(dlg_.m_strUpdateInfoPath, folder + L"/tvk.ui");
  EXPECT_EQ(dlg_.m_strDigestPath, folder + L"/pemo.qzc");
  const std::map<std::wstring, std::wstring> expected{
      {L"http://127.0.0.1:8080/pub/pemo.qzc", folder + L"/pemo.qzc"},
      {L"http://127.0.0.1:8080/pub/setup.exe", folder + L"/setup.exe"}};
  EXPECT_EQ(DownloadMap(), expected);

  // The notices of all four systems, whether or not the file has their sections.
  ASSERT_EQ(dlg_.m_mapOSOffMsg.size(), 4u);
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(8)->m_strMessage, platform::ui::LoadString(IDS_NOTICE_XP));
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(10)->m_strMessage, platform::ui::LoadString(IDS_NOTICE_VISTA));
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(12)->m_strMessage, platform::ui::LoadString(IDS_NOTICE_WIN7));
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(14)->m_strMessage, platform::ui::LoadString(IDS_NOTICE_WIN8));
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(8)->m_strStartDate, L"");

  // Every load makes a folder of its own.
  ASSERT_EQ(dlg_.LoadConfig(1), 0u);
  EXPECT_NE(g_strTempDir.Get(), folder);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ConfigLoad, NoticeSectionsAreReadWithoutRegardToCase) {
  Write("[COMMON]\nMASTER_URL=http://h/p/a.exe\n[notsupportos_win7]\nstartdate=2023/10/02\n"
        "LINKURL=https://example.com/Win7\n");
  ASSERT_EQ(dlg_.LoadConfig(1), 0u);
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(12)->m_strStartDate, L"2023/10/02");
  EXPECT_EQ(dlg_.m_mapOSOffMsg.at(12)->m_strLinkURL, L"https://example.com/Win7");
}

struct SplitCase {
  const char* name;
  const char* url;
  const wchar_t* baseUrl;
  const wchar_t* packageName;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class UrlSplit : public ConfigLoad, public testing::WithParamInterface<SplitCase> {};

TEST_P(UrlSplit, CutsAtTheLastSlash) {
  Write(std::string("[common]\nmaster_url=") + GetParam().url + "\n");
  ASSERT_EQ(dlg_.LoadConfig(1), 0u);
  EXPECT_EQ(g_strBaseUrl.Get(), GetParam().baseUrl);
  EXPECT_EQ(dlg_.m_strPackagePath, g_strTempDir.Get() + L"/" + GetParam().packageName);
  EXPECT_EQ(DownloadMap().count(std::wstring(GetParam().baseUrl) + L"pemo.qzc"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlSplit,
    testing::Values(SplitCase{"ordinary", "http://h/a/b/setup.exe", L"http://h/a/b/", L"setup.exe"},
                    SplitCase{"ending_in_a_slash", "http://h/a/", L"http://h/a/", L""},
                    SplitCase{"without_a_slash", "setup.exe", L"", L"setup.exe"},
                    SplitCase{"query_with_a_slash", "http://h/get?f=x/y.exe", L"http://h/get?f=x/",
                              L"y.exe"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConfigLoad, AFailedLoadChangesNothing) {
  Write("[common]\nmaster_url=http://h/first/setup.exe\n");
  ASSERT_EQ(dlg_.LoadConfig(1), 0u);
  const std::wstring folder = g_strTempDir.Get();
  const std::wstring package = dlg_.m_strPackagePath;
  const auto map = DownloadMap();

  EXPECT_EQ(dlg_.LoadConfig(2), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  fs::remove(folder_ / "downloader.cfg");
  EXPECT_EQ(dlg_.LoadConfig(1), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_EQ(g_strTempDir.Get(), folder);
  EXPECT_EQ(g_strBaseUrl.Get(), L"http://h/first/");
  EXPECT_EQ(dlg_.m_strPackagePath, package);
  EXPECT_EQ(DownloadMap(), map);
  // Nothing but the first load's folder was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "tmp"), fs::directory_iterator()), 1);
}

// The package's name must be a file name of the download folder: one with a "\" (a folder
// separator there, which could climb out of it) or "." or ".." is no package address, and
// nothing is made for it.
TEST_F(ConfigLoad, APackageNameThatIsNoFileNameOfTheDownloadFolderIsRefused) {
  for (const char* url : {"http://h/p/..\\..\\made\\escape.exe", "http://h/p/..\\x.exe",
                          "http://h/p/sub\\setup.exe", "http://h/p/..", "http://h/p/.",
                          "..\\x.exe"}) {
    Write(std::string("[common]\nmaster_url=") + url + "\n");
    EXPECT_EQ(dlg_.LoadConfig(1), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << url;
    EXPECT_TRUE(dlg_.m_strPackagePath.empty()) << url;
  }
  EXPECT_TRUE(fs::is_empty(folder_ / "tmp"));
  Write("[common]\nmaster_url=http://h/p/..setup.exe\n");
  EXPECT_EQ(dlg_.LoadConfig(1), 0u);
}

TEST_F(ConfigLoad, AMissingTemporaryFolderIsAnError) {
  Write("[common]\nmaster_url=http://h/p/setup.exe\n");
  testing_support::ScopedEnv gone("TMPDIR", (folder_ / "no-such-folder").string());
  EXPECT_EQ(dlg_.LoadConfig(1), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(dlg_.m_strPackagePath.empty());
}

TEST_F(ConfigLoad, AFolderOfAnotherNameIsNotTheConfiguration) {
  fs::create_directory(folder_ / "downloader.cfg");
  EXPECT_NE(dlg_.LoadConfig(1), 0u);
}

}  // namespace
