// The proxy settings store: the section "proxy" through the real enciphered configuration file,
// and the system proxy from the registry's Internet Settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include "Common/CryptoIniMgrSeed.h"
#include "downloader/INetEx.h"
#include "downloader/ProxyHelper.h"
#include "tests/net/test_support.h"

namespace {

using nettest::ScopedEnvironment;
using nettest::SetInternetSetting;
using testing_support::ScratchFolder;

// Each test gets an empty registry, cleared proxy variables and a scratch folder holding
// downloader.cfg.
class ProxyStore : public testing::Test {
 protected:
  // Writes a configuration file with the given text, as a deployer's tool would.
  void WriteConfig(const std::wstring& text) {
    // Plain text given to the configuration reader is saved enciphered, as the program would find
    // it.
    CCryptoIniMgrSeed config;
    config.SetText(text);
    ASSERT_TRUE(config.SaveFile(path_));
  }
  // The saved file as a fresh reader sees it.
  std::unique_ptr<CCryptoIniMgrSeed> Reload() {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    auto config = std::make_unique<CCryptoIniMgrSeed>();
    EXPECT_TRUE(config->LoadFile(path_));
    return config;
  }
  // stat follows a symbolic link, so for a link this gives the target's permission bits. A failed
  // stat leaves the zeroed struct, giving 0.
  mode_t Mode() const {
    struct stat info {};
    stat((dir_ / "downloader.cfg").c_str(), &info);
    return info.st_mode & 0777;
  }

  ScopedEnvironment environment_;
  ScratchFolder dir_;
  std::wstring path_ = (dir_ / "downloader.cfg").wstring();
};

TEST_F(ProxyStore, MissingSectionReadsAsNoProxy) {
  WriteConfig(L"[common]\r\nmaster_url=http://example.test/\r\n");
  CProxyHelper helper;
  // A load that succeeds returns 0.
  EXPECT_EQ(helper.LoadConfigFrom(path_), 0u);
  // Every field is preset to a non-empty value, so the read shows each one overwritten.
  ProxyInfo info{1, L"x", 9, L"u", L"p"};
  // A missing section still reads successfully, as no proxy with empty fields.
  EXPECT_EQ(helper.GetProxyInfo(&info), 1);
  EXPECT_EQ(info.use, 0);
  EXPECT_EQ(info.addr, L"");
  EXPECT_EQ(info.port, 0);
  EXPECT_EQ(info.username, L"");
  EXPECT_EQ(info.passwd, L"");
}

TEST_F(ProxyStore, MissingFileIsReportedAndSavingCreatesItForTheOwnerOnly) {
  CProxyHelper helper;
  // A missing file is reported, yet the helper stays usable, and a later save creates the file.
  EXPECT_EQ(helper.LoadConfigFrom(path_), ERROR_FILE_NOT_FOUND);
  ProxyInfo info;
  ASSERT_EQ(helper.GetProxyInfo(&info), 1);
  EXPECT_EQ(info.use, 0);
  ProxyInfo entered{1, L"proxy.test", 3128, L"alice", L"secret"};
  EXPECT_EQ(helper.SetProxyInfo(&entered), 1);
  // The new file is readable and writable by its owner only.
  EXPECT_EQ(Mode(), 0600u);
  EXPECT_EQ(Reload()->GetString(L"proxy", L"addr", L""), L"proxy.test");
}

// The file that a save makes through a link to nothing is for its owner alone too.
TEST_F(ProxyStore, ASaveThroughALinkToNothingIsForTheOwnerOnly) {
  // A dangling link, relative to the scratch folder, where the configuration file should be.
  std::filesystem::create_symlink("elsewhere.cfg", dir_ / "downloader.cfg");
  CProxyHelper helper;
  EXPECT_EQ(helper.LoadConfigFrom(path_), ERROR_FILE_NOT_FOUND);
  const ProxyInfo entered{1, L"proxy.test", 3128, L"alice", L"secret"};
  ASSERT_EQ(helper.SetProxyInfo(&entered), 1);
  // The save writes through the link, which stays a link, and Mode reads the file it now points
  // to.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "downloader.cfg"));
  EXPECT_EQ(Mode(), 0600u);
}

TEST_F(ProxyStore, RoundTripKeepsOtherSectionsAndTightensAnOpenFile) {
  // Mixed-case section and key names are found below with lower-case lookups. The comment line is
  // dropped on saving.
  WriteConfig(L"; deployer's comment\r\n[Common]\r\nMaster_URL=http://Example.test/Pkg/\r\n");
  // The file starts readable by everyone, to show that a save narrows it to 0600.
  chmod((dir_ / "downloader.cfg").c_str(), 0644);
  CProxyHelper helper;
  ASSERT_EQ(helper.LoadConfigFrom(path_), 0u);
  // Non-ASCII text and the characters =, :, ; and a quote must come back exactly.
  const ProxyInfo entered{1, L"10.0.0.1", 8080, L"ユーザー", L"p=w:;d\"x"};
  ASSERT_EQ(helper.SetProxyInfo(&entered), 1);
  EXPECT_EQ(Mode(), 0600u);

  CProxyHelper reloaded;
  ASSERT_EQ(reloaded.LoadConfigFrom(path_), 0u);
  ProxyInfo info;
  ASSERT_EQ(reloaded.GetProxyInfo(&info), 1);
  EXPECT_EQ(info.use, 1);
  EXPECT_EQ(info.addr, L"10.0.0.1");
  EXPECT_EQ(info.port, 8080);
  EXPECT_EQ(info.username, L"ユーザー");
  EXPECT_EQ(info.passwd, L"p=w:;d\"x");
  EXPECT_EQ(Reload()->GetString(L"common", L"master_url", L""), L"http://Example.test/Pkg/");
  EXPECT_EQ(Reload()->GetText().find(L"comment"), std::wstring::npos);
}

// An entry with a text the file cannot hold is not stored in part: a new address and user ID
// beside the old password would be a login nobody entered.
TEST_F(ProxyStore, AnEntryThatCannotAllBeStoredLeavesTheStoredOneWhole) {
  CProxyHelper helper;
  // The file is absent, so the load result does not matter here.
  helper.LoadConfigFrom(path_);
  const ProxyInfo old{1, L"old.proxy", 3128, L"olduser", L"oldpass"};
  ASSERT_EQ(helper.SetProxyInfo(&old), 1);
  struct Case {
    const char* label;
    std::wstring ProxyInfo::*field;
    const wchar_t* text;
  };
  // Each case puts a line break into one field. Written as it is, that break would start a new
  // line or section in the file.
  const Case cases[] = {{"address", &ProxyInfo::addr, L"new.proxy\n[common]"},
                        {"user ID", &ProxyInfo::username, L"new\ruser"},
                        {"password", &ProxyInfo::passwd, L"pass\r\nword"}};
  for (const Case& c : cases) {
    ProxyInfo entered{1, L"new.proxy", 8080, L"newuser", L"newpass"};
    // The pointer to member replaces just the field under test.
    entered.*c.field = c.text;
    // The whole entry is refused with 0, and nothing of it is stored.
    EXPECT_EQ(helper.SetProxyInfo(&entered), 0) << c.label;
    CProxyHelper reloaded;
    reloaded.LoadConfigFrom(path_);
    // Both the helper that saved and a fresh reader of the file must still see the old entry.
    for (CProxyHelper* reader : {&helper, &reloaded}) {
      ProxyInfo stored;
      reader->GetProxyInfo(&stored);
      EXPECT_EQ(stored.addr, old.addr) << c.label;
      EXPECT_EQ(stored.port, old.port) << c.label;
      EXPECT_EQ(stored.username, old.username) << c.label;
      EXPECT_EQ(stored.passwd, old.passwd) << c.label;
    }
  }
}

// A file that is there but could not be loaded keeps what it holds: the proxy section alone saved
// over it would lose the addresses and every other setting.
TEST_F(ProxyStore, AFileThatCouldNotBeLoadedIsNotSavedOver) {
  const std::string damaged = "not a configuration file, or one made with another key";
  testing_support::WriteFile(dir_ / "downloader.cfg", damaged);
  CProxyHelper helper;
  // A load that fails returns a non-zero code.
  EXPECT_NE(helper.LoadConfigFrom(path_), 0u);
  const ProxyInfo entered{1, L"proxy.test", 3128, L"alice", L"secret"};
  // The save still reports success and keeps the entry in memory, but it leaves the damaged file
  // as it is.
  EXPECT_EQ(helper.SetProxyInfo(&entered), 1);
  EXPECT_TRUE(testing_support::ReadFile(dir_ / "downloader.cfg") == damaged)
      << "the file was saved over";
  ProxyInfo info;
  helper.GetProxyInfo(&info);
  EXPECT_EQ(info.addr, L"proxy.test") << "the entry is kept for the run";
}

TEST_F(ProxyStore, BlanksAroundAPasswordAreWrittenButTrimmedOnReading) {
  CProxyHelper helper;
  helper.LoadConfigFrom(path_);
  const ProxyInfo entered{1, L"h", 1, L"u", L"  pw  "};
  ASSERT_EQ(helper.SetProxyInfo(&entered), 1);
  ProxyInfo same;
  helper.GetProxyInfo(&same);
  // In memory the blanks stay, and the file holds them as written.
  EXPECT_EQ(same.passwd, L"  pw  ");
  EXPECT_NE(Reload()->GetText().find(L"passwd=  pw  \r\n"), std::wstring::npos);

  CProxyHelper reloaded;
  reloaded.LoadConfigFrom(path_);
  ProxyInfo info;
  reloaded.GetProxyInfo(&info);
  // A fresh load trims them.
  EXPECT_EQ(info.passwd, L"pw");
}

TEST_F(ProxyStore, PortsReadAsLeadingDigits) {
  // Only leading digits count: "1x" reads as 1 and "8080abc" as 8080, while text with no leading
  // digit reads as 0.
  WriteConfig(L"[proxy]\r\nuse=1x\r\nport=8080abc\r\n");
  CProxyHelper helper;
  helper.LoadConfigFrom(path_);
  ProxyInfo info;
  helper.GetProxyInfo(&info);
  EXPECT_EQ(info.use, 1);
  EXPECT_EQ(info.port, 8080);
  WriteConfig(L"[proxy]\r\nport=abc\r\n");
  CProxyHelper other;
  other.LoadConfigFrom(path_);
  other.GetProxyInfo(&info);
  EXPECT_EQ(info.port, 0);
}

TEST_F(ProxyStore, ClearedRecordIsStoredAsNoProxy) {
  CProxyHelper helper;
  helper.LoadConfigFrom(path_);
  ProxyInfo info{1, L"h", 3, L"u", L"p"};
  helper.SetProxyInfo(&info);
  // Reset clears the record, so the second save writes the cleared values.
  info.Reset();
  helper.SetProxyInfo(&info);
  const auto saved = Reload();
  // The "?" default tells a missing key from an empty value.
  EXPECT_EQ(saved->GetString(L"proxy", L"use", L"?"), L"0");
  EXPECT_EQ(saved->GetString(L"proxy", L"addr", L"?"), L"");
  EXPECT_EQ(saved->GetString(L"proxy", L"port", L"?"), L"0");
  EXPECT_EQ(saved->GetString(L"proxy", L"passwd", L"?"), L"");
}

TEST_F(ProxyStore, NullRecords) {
  CProxyHelper helper;
  helper.LoadConfigFrom(path_);
  // Null records return 0, and a null save creates no file.
  EXPECT_EQ(helper.GetProxyInfo(nullptr), 0);
  EXPECT_EQ(helper.SetProxyInfo(nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "downloader.cfg"));
}

TEST(ProgramConfig, LiesBesideTheProgram) {
  const std::wstring path = ProgramConfigPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).filename(), "downloader.cfg");
  // The configuration path sits in the folder of the running executable.
  EXPECT_EQ(std::filesystem::path(path).parent_path(),
            std::filesystem::canonical("/proc/self/exe").parent_path());
}

// ---- The system proxy --------------------------------------------------------------------------

class SystemSettings : public testing::Test {
 protected:
  ScopedEnvironment environment_;
  // Declared after environment_, so the helper is built once the empty registry and cleared
  // variables are in place.
  CProxyHelper helper_;
};

TEST_F(SystemSettings, ProxyEnable) {
  // 7 is no BOOL value the helper writes, so a value left unchanged shows.
  BOOL enable = 7;
  ASSERT_EQ(helper_.GetIEProxyEnable(&enable), 0u);  // nothing set anywhere: derived as 0
  EXPECT_EQ(enable, FALSE);
  // With no ProxyEnable value, enabled is derived from http_proxy.
  environment_.Set("http_proxy", "http://proxy.test:3128");
  ASSERT_EQ(helper_.GetIEProxyEnable(&enable), 0u);
  EXPECT_EQ(enable, TRUE);
  // Any non-zero DWORD counts as enabled.
  ASSERT_EQ(SetInternetSetting(L"ProxyEnable", 2), 0);
  enable = 7;
  ASSERT_EQ(helper_.GetIEProxyEnable(&enable), 0u);
  EXPECT_EQ(enable, TRUE);
  // A string value is refused with ERROR_INVALID_DATA, and the output is left alone.
  ASSERT_EQ(SetInternetSetting(L"ProxyEnable", std::wstring(L"1")), 0);
  enable = 7;
  EXPECT_EQ(helper_.GetIEProxyEnable(&enable), ERROR_INVALID_DATA);
  EXPECT_EQ(enable, 7);
}

TEST_F(SystemSettings, ProxyServerMustBeATerminatedString) {
  std::wstring server = L"untouched";
  // Missing gives ERROR_FILE_NOT_FOUND, and a DWORD where a string belongs gives
  // ERROR_INVALID_DATA.
  EXPECT_EQ(helper_.GetIEProxyServer(&server), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SetInternetSetting(L"ProxyServer", 5), 0);
  EXPECT_EQ(helper_.GetIEProxyServer(&server), ERROR_INVALID_DATA);
  // Its size covers the two characters only, with no terminator stored.
  const wchar_t unterminated[] = {L'a', L'b'};
  ASSERT_EQ(SetInternetSetting(L"ProxyServer", REG_SZ, unterminated, sizeof unterminated), 0);
  EXPECT_EQ(helper_.GetIEProxyServer(&server), ERROR_INVALID_DATA);
  // REG_EXPAND_SZ is accepted like REG_SZ.
  ASSERT_EQ(SetInternetSetting(L"ProxyServer", L"p.test:1", REG_EXPAND_SZ), 0);
  ASSERT_EQ(helper_.GetIEProxyServer(&server), 0u);
  EXPECT_EQ(server, L"p.test:1");
  // A 2000-character value is too long for the helper and gives ERROR_MORE_DATA.
  ASSERT_EQ(SetInternetSetting(L"ProxyServer", std::wstring(2000, L'x')), 0);
  EXPECT_EQ(helper_.GetIEProxyServer(&server), ERROR_MORE_DATA);
}

struct ServerCase {
  const wchar_t* value;
  const wchar_t* host;
  int port;
};

// Narrows each wide character to a char; every value in the table is ASCII.
void PrintTo(const ServerCase& c, std::ostream* out) {
  *out << std::string(c.value, c.value + std::wcslen(c.value));
}

class ParseServer : public SystemSettings, public testing::WithParamInterface<ServerCase> {};

TEST_P(ParseServer, SplitsAtTheFirstColon) {
  ASSERT_EQ(SetInternetSetting(L"ProxyServer", GetParam().value), 0);
  std::wstring host = L"?";
  int port = -1;
  // The host and port come from the registry's ProxyServer value.
  ASSERT_EQ(helper_.ParseIEProxyServer(&host, &port), 0u);
  EXPECT_EQ(host, GetParam().host);
  EXPECT_EQ(port, GetParam().port);
}

// The split is at the first colon, and the port is read from leading digits. "localhost" resolves
// to its IPv4 address, an empty host is kept, and brackets are removed from IPv6 literals.
INSTANTIATE_TEST_SUITE_P(Table, ParseServer,
                         testing::Values(ServerCase{L"192.0.2.7:8080", L"192.0.2.7", 8080},
                                         ServerCase{L"192.0.2.7", L"192.0.2.7", 0},
                                         ServerCase{L"192.0.2.7:80:90", L"192.0.2.7", 80},
                                         ServerCase{L"192.0.2.7:port", L"192.0.2.7", 0},
                                         ServerCase{L"localhost:3128", L"127.0.0.1", 3128},
                                         ServerCase{L":8080", L"", 8080},
                                         // An IPv6 literal's colons are not the port's.
                                         ServerCase{L"[::1]:3128", L"::1", 3128},
                                         ServerCase{L"[2001:db8::7]", L"2001:db8::7", 0}));

TEST_F(SystemSettings, ParseLeavesTheOutputsOnAnError) {
  std::wstring host = L"kept";
  int port = 5;
  // With no ProxyServer value the call fails, and both outputs keep their prior contents.
  EXPECT_EQ(helper_.ParseIEProxyServer(&host, &port), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(host, L"kept");
  EXPECT_EQ(port, 5);
}

TEST_F(SystemSettings, DerivedFromTheEnvironment) {
  // Scheme, user info and trailing slash are dropped, leaving host and port.
  environment_.Set("http_proxy", "http://user:pw@127.0.0.2:3128/");
  std::wstring host;
  int port = 0;
  ASSERT_EQ(helper_.ParseIEProxyServer(&host, &port), 0u);
  EXPECT_EQ(host, L"127.0.0.2");
  EXPECT_EQ(port, 3128);
}

struct LiteralCase {
  const wchar_t* host;
  bool v4;
  bool v6;
};

TEST(INetEx, Literals) {
  const CINetEx& inet = CINetEx::GetInstance();
  // "1.2.3" has three parts and is not IPv4. A name and the empty string are neither kind of
  // literal.
  for (const LiteralCase& c : {LiteralCase{L"127.0.0.1", true, false},
                               LiteralCase{L"1.2.3", false, false},
                               LiteralCase{L"::1", false, true},
                               LiteralCase{L"fe80::1:2", false, true},
                               LiteralCase{L"localhost", false, false},
                               LiteralCase{L"", false, false}}) {
    EXPECT_EQ(inet.IsIPv4Literal(c.host), c.v4) << std::wstring(c.host).size();
    EXPECT_EQ(inet.IsIPv6Literal(c.host), c.v6) << std::wstring(c.host).size();
  }
}

TEST(INetEx, ResolvesThroughTheSystemResolver) {
  // A stale entry shows that the list is replaced, not appended to.
  std::vector<std::wstring> addresses{L"stale"};
  ASSERT_EQ(CINetEx::GetInstance().ResolveHost(L"localhost", addresses), 0u);
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses.front(), L"127.0.0.1");
  // An empty host is not found, and the list is left empty.
  EXPECT_EQ(CINetEx::GetInstance().ResolveHost(L"", addresses), WSAHOST_NOT_FOUND);
  EXPECT_TRUE(addresses.empty());
}

}  // namespace
