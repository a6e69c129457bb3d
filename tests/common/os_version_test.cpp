/*
 * Table-driven tests pin how GetOSVersionCode, GetOSDisplayName and Is64BitOS turn a VersionRecord
 * into a numeric code, a display string and a 64-bit flag. The helpers Nt, SeenAs62, With and
 * Win9x build records. ScopedVersionRecord installs one record for the length of a case, so the
 * functions under test read it instead of the machine. A scratch registry per test lets separate
 * tests show the parts of the name that come from registry keys: the NT 4 hotfix key and
 * ProductOptions. Further tests cover the Init step of CLumWow64Util and the record seen when none
 * is installed.
 */
#include "Common/LumWow64Util.h"
#include "Common/OsVersion.h"
#include "platform/sys/sys.h"

#include "support/scratch/scratch.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace platform::sys;

// Records of the systems in the tables, built from a short description.
VersionRecord Nt(DWORD major, DWORD minor, DWORD build, BYTE product_type,
                 WORD architecture = PROCESSOR_ARCHITECTURE_AMD64) {
  // Reported and real versions start equal, as for a program that sees the true version.
  VersionRecord r;
  r.platform_id = VER_PLATFORM_WIN32_NT;
  r.reported_major = r.real_major = major;
  r.reported_minor = r.real_minor = minor;
  r.build = build;
  r.product_type = product_type;
  // Suite mask and product info are zeroed so each row sets only the bits it tests.
  r.suite_mask = 0;
  r.product_info = 0;
  // Native and process architecture match, so no row is emulated unless it changes one of them.
  r.native_architecture = r.process_architecture = architecture;
  // Only ARM64 gets the ARM64 machine value; x86 and IA64 both get the AMD64 value here.
  r.native_machine = architecture == PROCESSOR_ARCHITECTURE_ARM64 ? IMAGE_FILE_MACHINE_ARM64
                                                                   : IMAGE_FILE_MACHINE_AMD64;
  return r;
}

// A newer system seen by an unmanifested program: reported 6.2, real version from RtlGetVersion.
VersionRecord SeenAs62(DWORD real_major, DWORD real_minor, DWORD build, BYTE product_type,
                       WORD architecture = PROCESSOR_ARCHITECTURE_AMD64) {
  // The real fields keep the true version while the reported ones become 6.2. For example,
  // SeenAs62(6, 3, 9600, WS) is expected to give code 16. It drops to the reported 6.2, code 14 or
  // 15, when RtlGetVersion is absent or fails.
  VersionRecord r = Nt(real_major, real_minor, build, product_type, architecture);
  r.reported_major = 6;
  r.reported_minor = 2;
  return r;
}

// The record is taken by value, so the lambda edits a copy and a table row can start from a
// builder and override a few fields inline.
VersionRecord With(VersionRecord r, const std::function<void(VersionRecord&)>& change) {
  change(r);
  return r;
}

VersionRecord Win9x(DWORD minor, const wchar_t* csd) {
  // Major is fixed at 4 and the minor chooses among the 9x names (0, 10 or 90 in the rows). The
  // CSD string decides the suffix: ' A ' or ' B' on 4.10 gives '98 SE', ' C' gives plain '98', and
  // ' B' or ' C' on 4.0 gives '95 OSR2'.
  VersionRecord r = Nt(4, minor, 1998, 0, PROCESSOR_ARCHITECTURE_INTEL);
  r.platform_id = VER_PLATFORM_WIN32_WINDOWS;
  r.service_pack = csd;
  return r;
}

// Short aliases keep each table row to one or two lines.
constexpr BYTE WS = VER_NT_WORKSTATION;
constexpr BYTE SRV = VER_NT_SERVER;
constexpr BYTE DC = VER_NT_DOMAIN_CONTROLLER;
constexpr WORD X86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr WORD IA64 = PROCESSOR_ARCHITECTURE_IA64;
constexpr WORD ARM64 = PROCESSOR_ARCHITECTURE_ARM64;

// One row of the table. Name becomes the gtest parameter suffix, and code, display_name and is64
// are the expected results of the three functions for record. is64 is an int rather than a bool
// because Itanium rows expect 2.
struct OsCase {
  const char* name;
  VersionRecord record;
  UINT code;
  const wchar_t* display_name;
  int is64;
};

// Each parameterised row gets its own scratch registry, so no registry state passes from one row
// to the next.
class OsIdentification : public testing::TestWithParam<OsCase> {
 protected:
  testing_support::ScopedRegistry registry_;
};

TEST_P(OsIdentification, CodeNameAndFlagFollowTheRecord) {
  const OsCase& c = GetParam();
  // Installs this row's record only until the end of the test body.
  ScopedVersionRecord scoped(c.record);
  EXPECT_EQ(GetOSVersionCode(), c.code);
  EXPECT_EQ(GetOSDisplayName(), c.display_name);
  EXPECT_EQ(Is64BitOS(), c.is64);
}

// Rows run from newest to oldest. The Windows 10 rows pin the release-name boundaries: build 17134
// and above is 'RS4 or higher', 16299 is RS3, 15063 is RS2, 14393 is RS1, and 14392 falls back to
// plain '10'. When is_wow64_process2_result is not 1, the ARM64 native machine is ignored and no
// architecture text appears. Rows with an unknown platform, an unknown 9x minor or no basic
// version give code 0 and an empty name. The final lambda turns each row name into the test
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Common, OsIdentification,
    testing::Values(
        OsCase{"win10_19045_seen_as_62", With(SeenAs62(10, 0, 19045, WS), [](auto& r) { r.product_info = 0x30; }),
               18, L"Microsoft Windows 10 RS4 or higher  x64 (Build 19045)", 1},
        OsCase{"win10_rs4_boundary", SeenAs62(10, 0, 17134, WS), 18,
               L"Microsoft Windows 10 RS4 or higher  x64 (Build 17134)", 1},
        OsCase{"win10_rs3", SeenAs62(10, 0, 16299, WS), 18, L"Microsoft Windows 10 RS3  x64 (Build 16299)", 1},
        OsCase{"win10_rs2", SeenAs62(10, 0, 15063, WS), 18, L"Microsoft Windows 10 RS2  x64 (Build 15063)", 1},
        OsCase{"win10_rs1", SeenAs62(10, 0, 14393, WS), 18, L"Microsoft Windows 10 RS1  x64 (Build 14393)", 1},
        OsCase{"win10_before_rs1", SeenAs62(10, 0, 14392, WS), 18, L"Microsoft Windows 10  x64 (Build 14392)", 1},
        OsCase{"win10_reported_as_10", Nt(10, 0, 19045, WS, X86), 18,
               L"Microsoft Windows 10 RS4 or higher  (Build 19045)", 0},
        OsCase{"server2019", With(SeenAs62(10, 0, 17623, SRV), [](auto& r) { r.product_info = 7; }), 18,
               L"Microsoft Windows Server 2019Standard Edition x64 (Build 17623)", 1},
        OsCase{"server2016_domain_controller", With(SeenAs62(10, 0, 17622, DC), [](auto& r) { r.product_info = 8; }),
               18, L"Microsoft Windows Server 2016Datacenter Edition x64 (Build 17622)", 1},
        OsCase{"win81_seen_as_62", SeenAs62(6, 3, 9600, WS), 16, L"Microsoft Windows 8.1  x64 (Build 9600)", 1},
        OsCase{"server2012r2_seen_as_62", SeenAs62(6, 3, 9600, SRV), 16,
               L"Microsoft Windows Server 2012 R2  x64 (Build 9600)", 1},
        OsCase{"win81_without_rtl", With(SeenAs62(6, 3, 9600, WS), [](auto& r) { r.has_rtl_get_version = false; }),
               14, L"Microsoft Windows 8  x64 (Build 9600)", 1},
        OsCase{"server2012r2_rtl_fails",
               With(SeenAs62(6, 3, 9600, SRV), [](auto& r) { r.rtl_get_version_status = static_cast<LONG>(0xC0000001); }),
               15, L"Microsoft Windows Server 2012  x64 (Build 9600)", 1},
        OsCase{"win81_reported_63", Nt(6, 3, 9600, WS), 16,
               L"Microsoft Windows 8.1  x64 (Build 9600)", 1},
        OsCase{"server2012r2_reported_63", Nt(6, 3, 9600, SRV), 16,
               L"Microsoft Windows Server 2012 R2  x64 (Build 9600)", 1},
        OsCase{"win8", Nt(6, 2, 9200, WS), 14, L"Microsoft Windows 8  x64 (Build 9200)", 1},
        OsCase{"real_64_seen_as_62", SeenAs62(6, 4, 9800, WS), 14, L"Microsoft Windows 8  x64 (Build 9800)", 1},
        OsCase{"real_11_seen_as_62", SeenAs62(11, 0, 30000, WS), 99,
               L"Microsoft Newest Windows(11.0)  x64 (Build 30000)", 1},
        OsCase{"reported_64", Nt(6, 4, 9800, WS), 99, L"Microsoft Newest Windows(6.4)  x64 (Build 9800)", 1},
        OsCase{"reported_101", Nt(10, 1, 1, SRV), 99, L"Microsoft Newest Windows(10.1)  x64 (Build 1)", 1},
        OsCase{"win7_ultimate", With(Nt(6, 1, 7601, WS), [](auto& r) { r.product_info = 1; r.service_pack = L"Service Pack 1"; }),
               12, L"Microsoft Windows 7 Ultimate Edition x64 Service Pack 1(Build 7601)", 1},
        OsCase{"server2008r2_itanium", With(Nt(6, 1, 7600, SRV, IA64), [](auto& r) { r.product_info = 15; }), 13,
               L"Microsoft Windows Server 2008 R2 Enterprise Edition for Itanium-based Systems "
               L"Itanium-based (Build 7600)",
               2},
        OsCase{"vista_x86", With(Nt(6, 0, 6002, WS, X86), [](auto& r) { r.product_info = 3; }), 10,
               L"Microsoft Windows Vista Home Premium Edition (Build 6002)", 0},
        OsCase{"server2008", Nt(6, 0, 6001, SRV, X86), 11, L"Microsoft Windows Server 2008  (Build 6001)", 0},
        OsCase{"win7_product_type_0", Nt(6, 1, 7601, 0), 13,
               L"Microsoft Windows Server 2008 R2  x64 (Build 7601)", 1},
        OsCase{"edition_outside_table", With(Nt(6, 1, 7601, WS), [](auto& r) { r.product_info = 48; }), 12,
               L"Microsoft Windows 7  x64 (Build 7601)", 1},
        OsCase{"no_get_product_info", With(Nt(6, 1, 7601, WS), [](auto& r) { r.product_info = 1; r.has_get_product_info = false; }),
               12, L"Microsoft Windows 7  x64 (Build 7601)", 1},
        OsCase{"arm64_architecture", SeenAs62(10, 0, 19045, WS, ARM64), 18,
               L"Microsoft Windows 10 RS4 or higher  arm64 (Build 19045)", 0},
        OsCase{"arm64_through_wow64_process2",
               With(SeenAs62(10, 0, 19045, WS, X86), [](auto& r) { r.native_machine = IMAGE_FILE_MACHINE_ARM64; }), 18,
               L"Microsoft Windows 10 RS4 or higher  arm64 (Build 19045)", 0},
        OsCase{"wow64_process2_not_exactly_one",
               With(SeenAs62(10, 0, 19045, WS, X86),
                    [](auto& r) { r.native_machine = IMAGE_FILE_MACHINE_ARM64; r.is_wow64_process2_result = 2; }),
               18, L"Microsoft Windows 10 RS4 or higher  (Build 19045)", 0},
        OsCase{"xp_x64", Nt(5, 2, 3790, WS), 8, L"Microsoft Windows XP Professional x64 Edition (Build 3790)", 1},
        OsCase{"server2003_r2", With(Nt(5, 2, 3790, SRV, X86), [](auto& r) { r.server_r2 = 1; }), 9,
               L"Microsoft Windows Server 2003 R2 Standard Edition (Build 3790)", 0},
        OsCase{"server2003_web", With(Nt(5, 2, 3790, SRV, X86), [](auto& r) { r.suite_mask = VER_SUITE_BLADE; }), 9,
               L"Microsoft Windows Server 2003 Web Edition (Build 3790)", 0},
        OsCase{"server2003_blade_and_more",
               With(Nt(5, 2, 3790, SRV, X86), [](auto& r) { r.suite_mask = VER_SUITE_BLADE | 0x10; }), 9,
               L"Microsoft Windows Server 2003 Standard Edition (Build 3790)", 0},
        OsCase{"server2003_x64_enterprise",
               With(Nt(5, 2, 3790, SRV), [](auto& r) { r.suite_mask = VER_SUITE_ENTERPRISE; }), 9,
               L"Microsoft Windows Server 2003 Enterprise x64 Edition (Build 3790)", 1},
        OsCase{"server2003_datacenter",
               With(Nt(5, 2, 3790, SRV, X86),
                    [](auto& r) { r.suite_mask = VER_SUITE_DATACENTER; }),
               9, L"Microsoft Windows Server 2003 Datacenter Edition (Build 3790)", 0},
        OsCase{"server2003_enterprise_domain_controller",
               With(Nt(5, 2, 3790, DC, X86),
                    [](auto& r) { r.suite_mask = VER_SUITE_ENTERPRISE; }),
               9, L"Microsoft Windows Server 2003 Enterprise Edition (Build 3790)", 0},
        OsCase{"server2003_x64_datacenter",
               With(Nt(5, 2, 3790, SRV),
                    [](auto& r) { r.suite_mask = VER_SUITE_DATACENTER; }),
               9, L"Microsoft Windows Server 2003 Datacenter x64 Edition (Build 3790)", 1},
        OsCase{"server2003_x64_standard", Nt(5, 2, 3790, SRV), 9,
               L"Microsoft Windows Server 2003 Standard x64 Edition (Build 3790)", 1},
        OsCase{"server2003_itanium_enterprise",
               With(Nt(5, 2, 3790, SRV, IA64),
                    [](auto& r) { r.suite_mask = VER_SUITE_ENTERPRISE; }),
               9, L"Microsoft Windows Server 2003 Enterprise Edition for Itanium-based Systems"
                  L"(Build 3790)", 2},
        OsCase{"server2003_itanium_standard", Nt(5, 2, 3790, SRV, IA64), 9,
               L"Microsoft Windows Server 2003 (Build 3790)", 0},
        OsCase{"server2003_itanium_datacenter",
               With(Nt(5, 2, 3790, SRV, IA64), [](auto& r) { r.suite_mask = VER_SUITE_DATACENTER; }), 9,
               L"Microsoft Windows Server 2003 Datacenter Edition for Itanium-based Systems(Build 3790)", 2},
        OsCase{"xp_home", With(Nt(5, 1, 2600, WS, X86), [](auto& r) { r.suite_mask = VER_SUITE_PERSONAL; r.service_pack = L"Service Pack 3"; }),
               8, L"Microsoft Windows XP Home Edition Service Pack 3(Build 2600)", 0},
        OsCase{"xp_professional", Nt(5, 1, 2600, WS, X86), 8, L"Microsoft Windows XP Professional (Build 2600)", 0},
        OsCase{"win2000_advanced_server",
               With(Nt(5, 0, 2195, SRV, X86), [](auto& r) { r.suite_mask = VER_SUITE_ENTERPRISE; }), 7,
               L"Microsoft Windows 2000 Advanced Server (Build 2195)", 0},
        OsCase{"win2000_datacenter_server",
               With(Nt(5, 0, 2195, SRV, X86),
                    [](auto& r) { r.suite_mask = VER_SUITE_DATACENTER; }),
               7, L"Microsoft Windows 2000 Datacenter Server (Build 2195)", 0},
        OsCase{"win2000_server", Nt(5, 0, 2195, SRV, X86), 7,
               L"Microsoft Windows 2000 Server (Build 2195)", 0},
        OsCase{"win2000_product_type_0", Nt(5, 0, 2195, 0, X86), 7,
               L"Microsoft Windows 2000 (Build 2195)", 0},
        OsCase{"nt4_workstation", Nt(4, 0, 1381, WS, X86), 6, L"Microsoft Windows NT Workstation 4.0 (Build 1381)", 0},
        OsCase{"nt4_enterprise_server",
               With(Nt(4, 0, 1381, SRV, X86), [](auto& r) { r.suite_mask = VER_SUITE_ENTERPRISE; }), 6,
               L"Microsoft Windows NT Server 4.0, Enterprise Edition (Build 1381)", 0},
        OsCase{"nt351", Nt(3, 51, 1057, SRV, X86), 5, L"Microsoft Windows NT Server 4.0 (Build 1057)", 0},
        OsCase{"nt_5_3", Nt(5, 3, 1, WS, X86), 0, L"Professional (Build 1)", 0},
        OsCase{"win98_se", Win9x(10, L" A "), 3, L"Microsoft Windows 98 SE", 0},
        OsCase{"win98", Win9x(10, L""), 3, L"Microsoft Windows 98", 0},
        OsCase{"win95_osr2", Win9x(0, L" C"), 2, L"Microsoft Windows 95 OSR2", 0},
        OsCase{"win95_osr2_b", Win9x(0, L" B"), 2, L"Microsoft Windows 95 OSR2", 0},
        OsCase{"win98_se_b", Win9x(10, L" B"), 3, L"Microsoft Windows 98 SE", 0},
        OsCase{"win98_c", Win9x(10, L" C"), 3, L"Microsoft Windows 98", 0},
        OsCase{"winme", Win9x(90, L""), 4, L"Microsoft Windows Millennium Edition", 0},
        OsCase{"win9x_other", Win9x(20, L""), 0, L"", 0},
        OsCase{"win32s", With(Nt(3, 1, 1, 0, X86), [](auto& r) { r.platform_id = VER_PLATFORM_WIN32s; }), 1,
               L"Microsoft Win32s", 0},
        OsCase{"platform_3", With(Nt(10, 0, 1, WS), [](auto& r) { r.platform_id = 3; }), 0, L"", 0},
        OsCase{"no_version_at_all", With(Nt(10, 0, 1, WS), [](auto& r) { r.basic_available = false; }), 0, L"", 0}),
    [](const auto& param) { return std::string(param.param.name); });

// Registry-dependent cases need to write keys between calls, so they use a plain fixture rather
// than the table.
class OsIdentificationWithRegistry : public testing::Test {
 protected:
  testing_support::ScopedRegistry registry_;
};

TEST_F(OsIdentificationWithRegistry, Nt4ServicePack6aComesFromTheHotfixKey) {
  // The CSD string is lower case so the switch to the registry-driven 'Service Pack 6a' is
  // visible.
  ScopedVersionRecord scoped(
      With(Nt(4, 0, 1381, WS, X86), [](auto& r) { r.service_pack = L"service pack 6"; }));
  EXPECT_EQ(GetOSDisplayName(), L"Microsoft Windows NT Workstation 4.0 service pack 6(Build 1381)");
  // The section holds no values; the key's presence alone changes the name. The same call gives a
  // new answer afterwards, so the name is rebuilt on every call.
  registry_.WriteMachineHive(
      "[SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009]\n");
  EXPECT_EQ(GetOSDisplayName(), L"Microsoft Windows NT Workstation 4.0 Service Pack 6a(Build 1381)");
}

TEST_F(OsIdentificationWithRegistry, WithoutTheExtendedRecordTheEditionComesFromProductOptions) {
  // With extended_available false the record carries no product type, so the edition has to come
  // from the ProductOptions value.
  ScopedVersionRecord scoped(With(Nt(4, 0, 1381, WS, X86), [](auto& r) {
    r.extended_available = false;
    r.service_pack = L"Service Pack 5";
  }));
  // The code needs only the basic version, and 4.0 gives 6. The name needs a product type, so it
  // stays empty until one is written.
  EXPECT_EQ(GetOSVersionCode(), 6u);
  EXPECT_EQ(GetOSDisplayName(), L"");  // no ProductType to read
  // Each registry string picks the edition words: LanmanNt gives Server, WinNT gives Workstation,
  // and SERVERNT gives Advanced Server.
  const std::pair<std::string, std::wstring> types[] = {
      {"LanmanNt", L"Microsoft Windows NT Server 4.0 Service Pack 5(Build 1381)"},
      {"WinNT", L"Microsoft Windows NT Workstation 4.0 Service Pack 5(Build 1381)"},
      {"SERVERNT", L"Microsoft Windows NT Advanced Server 4.0 Service Pack 5(Build 1381)"},
  };
  for (const auto& [type, name] : types) {
    // Rewrites ProductType before each read, so the expected name depends only on the current row.
    registry_.WriteMachineHive(
        "[SYSTEM\\CurrentControlSet\\Control\\ProductOptions]\n\"ProductType\"=sz:\"" + type +
        "\"\n");
    EXPECT_EQ(GetOSDisplayName(), name) << type;
  }
  // The oversized value makes the whole read fail. The name comes back empty rather than being
  // built from a cut-off type.
  registry_.WriteMachineHive(
      "[SYSTEM\\CurrentControlSet\\Control\\ProductOptions]\n\"ProductType\"=sz:\"" +
      std::string(100, 'x') + "\"\n");
  EXPECT_EQ(GetOSDisplayName(), L"");  // longer than the buffer
}

// IsAmd64 is TRUE only when GetNativeSystemInfo is available and reports AMD64. ARM64, x86 or a
// missing function all give FALSE.
TEST(Wow64Util, Amd64OnlyWhenTheNativeProcessorIsAmd64) {
  struct Case {
    WORD architecture;
    bool has_native_info;
    BOOL expected;
  };
  const Case cases[] = {{PROCESSOR_ARCHITECTURE_AMD64, true, TRUE},
                        {PROCESSOR_ARCHITECTURE_ARM64, true, FALSE},
                        {PROCESSOR_ARCHITECTURE_INTEL, true, FALSE},
                        {PROCESSOR_ARCHITECTURE_AMD64, false, FALSE}};
  for (const Case& c : cases) {
    // Captures by reference because the lambda reads the loop's current case.
    ScopedVersionRecord scoped(With(Nt(10, 0, 19045, WS, c.architecture), [&](auto& r) {
      r.has_get_native_system_info = c.has_native_info;
    }));
    // A fresh object per case, so no binding carries over from the previous record.
    CLumWow64Util util;
    EXPECT_FALSE(util.IsAmd64());  // nothing bound before Init
    // Init runs after the scoped record is in place, since the expected answer depends on that
    // record's fields.
    util.Init();
    EXPECT_EQ(util.IsAmd64(), c.expected) << c.architecture;
  }
}

// Without a ScopedVersionRecord the functions see a default record of 10.0 build 19045, which maps
// to code 18.
TEST(OsIdentificationDefault, TheDefaultRecordIsWindows10) {
  testing_support::ScopedRegistry registry;
  EXPECT_EQ(GetOSVersionCode(), 18u);
  // rfind at position 0 tests a prefix only, so the architecture and build text are left
  // unchecked.
  EXPECT_EQ(GetOSDisplayName().rfind(L"Microsoft Windows 10 RS4 or higher ", 0), 0u);
  DWORD major = 0, minor = 0, build = 0;
  // The real version is returned through the three out-parameters; minor is read but not compared.
  ASSERT_TRUE(GetRealVersion(&major, &minor, &build));
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(build, 19045u);
}

}  // namespace
