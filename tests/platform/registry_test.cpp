#include "platform/registry/hive_file.h"
#include "platform/registry/registry.h"
#include "platform/registry/system_proxy.h"

#include "support/scratch/file_mode.h"
#include "support/scratch/scratch.h"
#include "support/scratch/locale.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

using platform::RegKeyCloser;
using testing_support::kNobody;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::ScratchFolder;

constexpr const wchar_t* kSettings =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

LONG SetString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

std::wstring QueryString(HKEY key, const wchar_t* name, DWORD* type = nullptr) {
  wchar_t buffer[260] = {};
  DWORD size = sizeof buffer;
  if (RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) != 0) {
    return L"<missing>";
  }
  return buffer;
}

class Registry : public testing::Test {
 protected:
  ScopedRegistry registry_;
};

TEST_F(Registry, TypedValuesComeBackAsStored) {
  RegKeyCloser key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik\\PeMOCorvane10", KEY_ALL_ACCESS,
                            key.Receive(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetString(key.Get(), L"InstallPath", REG_SZ, L"/opt/pemo"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.Get(), L"Expand", REG_EXPAND_SZ, L"$HOME/x"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.Get(), L"DebugLog", 1), ERROR_SUCCESS);
  const wchar_t multi[] = L"a\0bc\0";
  ASSERT_EQ(RegSetValueExW(key.Get(), L"List", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(multi), sizeof multi),
            ERROR_SUCCESS);

  RegKeyCloser reader;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\tervik\\pemocorvane10", 0,
                          KEY_READ | KEY_WOW64_64KEY, reader.Receive()),
            ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(QueryString(reader.Get(), L"installpath", &type), L"/opt/pemo");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(QueryString(reader.Get(), L"Expand", &type), L"$HOME/x");
  EXPECT_EQ(type, REG_EXPAND_SZ);
  DWORD number = 0, size = sizeof number;
  EXPECT_EQ(RegQueryValueExW(reader.Get(), L"DebugLog", nullptr, &type,
                             reinterpret_cast<BYTE*>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(number, 1u);
  wchar_t list[16] = {};
  size = sizeof list;
  EXPECT_EQ(RegQueryValueExW(reader.Get(), L"List", nullptr, &type,
                             reinterpret_cast<BYTE*>(list), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(size, sizeof multi);
  EXPECT_EQ(std::memcmp(list, multi, sizeof multi), 0);
}

// A registry folder whose name is not UTF-8 is read where it is written.
TEST(RegistryFolder, ANameThatIsNotUtf8IsTakenByteForByte) {
  testing_support::ScratchFolder scratch;
  const std::filesystem::path folder = scratch / "reg\xff";
  std::filesystem::create_directory(folder);
  ScopedEnv registry_dir("DL_REGISTRY_DIR", folder.string());
  RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik", KEY_ALL_ACCESS, key.Receive(),
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.Get(), L"InstallPath", REG_SZ, L"/opt/pemo"), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(folder / "machine.reg"));
  RegKeyCloser reader;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik", 0, KEY_READ, reader.Receive()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(reader.Get(), L"InstallPath"), L"/opt/pemo");
}

// Key and value names match without regard to case, non-ASCII letters too, whatever the locale.
TEST_F(Registry, NamesMatchWithoutRegardToCaseInEveryLocale) {
  registry_.WriteMachineHive(
      "[SOFTWARE\\Tervik\\\xC3\x84RA]\n\"\xC3\x96L\"=dword:00000007\n");  // [...\ÄRA] "ÖL"
  testing_support::ScopedLocale locales;
  for (const char* locale : testing_support::kTestLocales) {
    ASSERT_TRUE(locales.Set(locale)) << locale;
    RegKeyCloser key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\tervik\\\u00E4ra", 0, KEY_READ,
                            key.Receive()),
              ERROR_SUCCESS)
        << locale;
    DWORD value = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key.Get(), L"\u00F6l", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS)
        << locale;
    EXPECT_EQ(value, 7u) << locale;
  }
}

TEST_F(Registry, SizesFollowTheWin32Rules) {
  RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test", KEY_ALL_ACCESS, key.Receive(),
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.Get(), L"Text", REG_SZ, L"abcdef"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key.Get(), L"Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 7 * sizeof(wchar_t));
  wchar_t small[3] = {};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key.Get(), L"Text", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 7 * sizeof(wchar_t));
  EXPECT_EQ(RegQueryValueExW(key.Get(), L"Absent", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, MissingKeysAndParentsOfKeys) {
  registry_.WriteMachineHive("[SOFTWARE\\Tervik\\LQW]\n\"DebugLog\"=dword:00000001\n");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nobody", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik\\LQ", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  RegKeyCloser parent;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik", 0, KEY_READ, parent.Receive()),
            ERROR_SUCCESS);
  RegKeyCloser child;
  EXPECT_EQ(RegOpenKeyExA(parent.Get(), "LQW", 0, KEY_READ, child.Receive()), ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(child.Get(), "DebugLog", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  // The user's hive is another file.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Tervik", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, WritesNeedWriteAccess) {
  RegKeyCloser created;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test", KEY_ALL_ACCESS,
                            created.Receive(), nullptr),
            ERROR_SUCCESS);
  RegKeyCloser reader;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Test", 0, KEY_READ, reader.Receive()),
            ERROR_SUCCESS);
  EXPECT_EQ(SetDword(reader.Get(), L"X", 1), ERROR_ACCESS_DENIED);
  RegKeyCloser writer;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Test", 0, KEY_WRITE, writer.Receive()),
            ERROR_SUCCESS);
  EXPECT_EQ(SetDword(writer.Get(), L"X", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(writer.Get(), L"X", nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(writer.Get(), L"x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(writer.Get(), L"x"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AnsiQueriesGiveUtf8Text) {
  registry_.WriteUserHive("[Software\\T]\n\"Name\"=sz:\"\xE3\x83\x97ro\"\n");
  RegKeyCloser key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, key.Receive()),
            ERROR_SUCCESS);
  char text[32] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(key.Get(), "name", nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                             &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "\xE3\x83\x97ro");
  EXPECT_EQ(size, 6u);
}

TEST_F(Registry, HiveFileIsPlainTextAndPrivateToTheUser) {
  RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\App Paths\\setup", KEY_ALL_ACCESS,
                            key.Receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(key.Get(), L"Path", REG_SZ, L"/opt/a \"b\""), ERROR_SUCCESS);
  const auto file = registry_.Folder() / "user.reg";
  EXPECT_EQ(ReadFile(file), "[Software\\App Paths\\setup]\n\"Path\"=sz:\"/opt/a \\\"b\\\"\"\n\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A hive file that cannot be read holds nothing for readers, and a write must not replace it with
// the one value written: what it held would be lost.
TEST_F(Registry, AWriteLeavesAHiveItCannotReadAsItIs) {
  const std::string kept = "[Software\\Downloader]\n\"Old\"=dword:00000001\n";
  const std::string oversized = kept + "; " + std::string(std::size_t{16} << 20, 'x') + "\n";
  struct Case {
    const char* label;
    std::string text;
    mode_t mode;
  };
  const Case cases[] = {{"larger than 16 MiB", oversized, 0600}, {"not readable", kept, 0200}};
  for (const Case& c : cases) {
    if (c.mode == 0200 && geteuid() == 0) continue;  // root reads it all the same
    registry_.WriteUserHive(c.text);
    const auto file = registry_.Folder() / "user.reg";
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0) << c.label;
    // Its keys cannot be seen, so making the key is the write that must fail.
    RegKeyCloser key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Downloader", KEY_ALL_ACCESS,
                              key.Receive(), nullptr),
              ERROR_CANTWRITE)
        << c.label;
    ASSERT_EQ(chmod(file.c_str(), 0600), 0) << c.label;
    EXPECT_TRUE(ReadFile(file) == c.text) << c.label << ": the hive file was rewritten";
  }
}

// A write that would make the hive larger than its readers take is refused: the hive and every
// value in it stay readable, and smaller writes still succeed.
TEST_F(Registry, AWriteThatWouldOutgrowTheHiveIsRefused) {
  RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Downloader", KEY_ALL_ACCESS,
                            key.Receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.Get(), L"Small", 7), ERROR_SUCCESS);
  const std::wstring nine_mib(std::size_t{9} << 20, L'x');
  ASSERT_EQ(SetString(key.Get(), L"First", REG_SZ, nine_mib), ERROR_SUCCESS);
  const auto file = registry_.Folder() / "user.reg";
  const std::string before = ReadFile(file);

  EXPECT_EQ(SetString(key.Get(), L"Second", REG_SZ, nine_mib), ERROR_NO_SYSTEM_RESOURCES);
  EXPECT_TRUE(ReadFile(file) == before) << "the hive file was rewritten";
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key.Get(), L"Small", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(QueryString(key.Get(), L"Second"), L"<missing>");
  EXPECT_EQ(SetDword(key.Get(), L"After", 8), ERROR_SUCCESS);
}

// Root changing a user's settings leaves the hive the user's own, so the user's program can
// still read it.
TEST_F(Registry, AWriteKeepsTheHivesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to other users";
  registry_.WriteUserHive("[Software\\Downloader]\n\"Old\"=dword:00000001\n");
  const auto file = registry_.Folder() / "user.reg";
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Downloader", KEY_ALL_ACCESS,
                            key.Receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key.Get(), L"New", 2), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile(file).find("\"New\"=dword:00000002"), std::string::npos);
}

TEST(RegistryLocations, HivesLiveUnderTheXdgConfigFolders) {
  ScratchFolder home;
  ScopedEnv no_override("DL_REGISTRY_DIR", std::nullopt);
  ScopedEnv config_home("XDG_CONFIG_HOME", (home / "config").string());
  ScopedEnv config_dirs("XDG_CONFIG_DIRS",
                        (home / "etc1").string() + ":" + (home / "etc2").string());
  home.Write("etc2/downloader/registry/machine.reg", "[SOFTWARE\\X]\n\"V\"=dword:00000002\n");

  RegKeyCloser machine;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\X", 0, KEY_READ, machine.Receive()),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(machine.Get(), L"V", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);

  RegKeyCloser user;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Y", KEY_ALL_ACCESS, user.Receive(),
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(home / "config/downloader/registry/user.reg"));
}

TEST(HiveFile, TextFormRoundTripsEveryType) {
  using namespace platform::registry;
  Hive hive;
  Key& key = hive.Obtain(L"A\\B");
  key.values.push_back({L"", REG_SZ, StringData(L"default")});
  key.values.push_back({L"s", REG_SZ, StringData(L"line\nwith \"quotes\" and \\")});
  key.values.push_back({L"e", REG_EXPAND_SZ, StringData(L"")});
  key.values.push_back({L"m", REG_MULTI_SZ, MultiStringData({L"x", L"y z"})});
  key.values.push_back({L"empty list", REG_MULTI_SZ, MultiStringData({})});
  key.values.push_back({L"d", REG_DWORD, DwordData(0xDEADBEEF)});
  key.values.push_back({L"unterminated", REG_SZ, {'a', 0, 0, 0}});
  key.values.push_back({L"odd", REG_SZ, {1, 2, 3}});
  key.values.push_back({L"short dword", REG_DWORD, {1, 2}});
  key.values.push_back({L"bin", REG_BINARY, {0, 0xff}});
  const std::string text = FormatHive(hive);
  EXPECT_NE(text.find("\"d\"=dword:deadbeef"), std::string::npos) << text;
  EXPECT_NE(text.find("\"short dword\"=hex(4):01,02"), std::string::npos) << text;
  const Hive back = ParseHive(text);
  const Key* found = back.Find(L"a\\b");
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->values.size(), key.values.size());
  for (std::size_t i = 0; i < key.values.size(); ++i) {
    EXPECT_EQ(found->values[i].name, key.values[i].name);
    EXPECT_EQ(found->values[i].type, key.values[i].type) << i;
    EXPECT_EQ(found->values[i].data, key.values[i].data) << i;
  }
  EXPECT_EQ(FormatHive(back), text);
}

TEST(HiveFile, LinesThatFitNoRuleAreSkipped) {
  using namespace platform::registry;
  const Hive hive = ParseHive(
      "\"orphan\"=dword:1\n"
      "; comment\n"
      "[\\\\Key\\\\]\n"
      "garbage line\n"
      "\"bad\"=dword:xyz\n"
      "\"unclosed\"=sz:\"abc\n"
      "\"bad escape\"=sz:\"\\q\"\n"
      "\"hex\"=hex(3):0g\n"
      "\"good\"=dword:0000000a\r\n"
      "[unclosed\n"
      "\"after\"=dword:1\n");
  ASSERT_EQ(hive.keys.size(), 1u);
  const Key* key = hive.Find(L"KEY");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->values.size(), 1u);
  EXPECT_EQ(key->values[0].name, L"good");
  EXPECT_EQ(key->values[0].data, DwordData(10));
}

struct ProxyCase {
  const char* url;
  const wchar_t* server;
};

TEST(SystemProxy, ServerIsHostAndPortOfTheProxyUrl) {
  const ProxyCase cases[] = {
      {"http://proxy.example:3128/", L"proxy.example:3128"},
      {"http://user:secret@proxy.example:8080", L"proxy.example:8080"},
      {"proxy.example:3128", L"proxy.example:3128"},
      {"http://10.0.0.1", L"10.0.0.1:1080"},
      {"  http://[::1]:3128  ", L"[::1]:3128"},
      {"socks5://p:1", L"p:1"},
      {"http://p:0", L""},
      {"http://p:99999", L""},
      {"http://p:12ab", L""},
      {"http://:3128", L""},
      {"", L""},
      {"http://a b:1", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::registry::ProxyServerFromUrl(c.url), c.server) << c.url;
  }
}

TEST_F(Registry, TheSecureProxyStaysOutOfTheDerivedProxyServer) {
  ScopedEnv plain("http_proxy", "http://plain:3128/");
  ScopedEnv secure("https_proxy", "http://user:pw@secure:8443");
  ScopedEnv secureUpper("HTTPS_PROXY", "http://upper:1");
  EXPECT_EQ(platform::registry::SecureProxyFromEnvironment(), L"secure:8443");
  // Its readers take "ProxyServer" for one host:port.
  RegKeyCloser key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(key.Get(), L"ProxyServer"), L"plain:3128");
  {
    ScopedEnv lowerGone("https_proxy", std::nullopt);
    EXPECT_EQ(platform::registry::SecureProxyFromEnvironment(), L"upper:1");
  }
}

TEST_F(Registry, InternetSettingsFollowTheEnvironmentUnlessTheHiveSetsThem) {
  {
    RegKeyCloser key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, key.Receive()),
              ERROR_SUCCESS);
    DWORD enable = 7, size = sizeof enable, type = 0;
    EXPECT_EQ(RegQueryValueExW(key.Get(), L"ProxyEnable", nullptr, &type,
                               reinterpret_cast<BYTE*>(&enable), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(enable, 0u);
    EXPECT_EQ(QueryString(key.Get(), L"ProxyServer"), L"<missing>");
  }
  {
    ScopedEnv upper("HTTP_PROXY", "http://upper:1");
    ScopedEnv lower("http_proxy", "http://lower:3128/");
    RegKeyCloser key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, key.Receive()),
              ERROR_SUCCESS);
    DWORD enable = 0, size = sizeof enable;
    EXPECT_EQ(RegQueryValueExW(key.Get(), L"ProxyEnable", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&enable), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(enable, 1u);
    DWORD type = 0;
    EXPECT_EQ(QueryString(key.Get(), L"ProxyServer", &type), L"lower:3128");
    EXPECT_EQ(type, REG_SZ);
  }
  {
    ScopedEnv upper("HTTP_PROXY", "http://upper:1");
    registry_.WriteUserHive(
        "[Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=sz:\"1\"\n\"ProxyServer\"=sz:\"hive:8080\"\n");
    RegKeyCloser key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, key.Receive()),
              ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(QueryString(key.Get(), L"ProxyServer"), L"hive:8080");
    EXPECT_EQ(QueryString(key.Get(), L"ProxyEnable", &type), L"1");
    EXPECT_EQ(type, REG_SZ);
  }
}

}  // namespace
