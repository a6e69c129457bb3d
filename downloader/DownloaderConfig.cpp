// The configuration of a download run and the end-of-support notice.
#include <array>

#include "Common/CryptoIniMgrSeed.h"
#include "Common/DateHelpers.h"
#include "Common/OsVersion.h"
#include "Common/PathHelpers.h"
#include "downloader/DownloadFiles.h"
#include "downloader/DownloaderDlg.h"
#include "downloader/InterfaceFont.h"
#include "platform/error/last_error.h"
#include "platform/temp/temp.h"
#include "res/resource_ids.h"

namespace {

constexpr wchar_t kCommon[] = L"common";
constexpr COLORREF kLinkColour = 0xB97D19;

struct NoticeSection {
  LPCWSTR section;
  UINT osCode;
  UINT stringId;
};
constexpr NoticeSection kNotices[] = {
    {L"NotSupportOS_XP", OS_CODE_XP, IDS_NOTICE_XP},
    {L"NotSupportOS_VISTA", OS_CODE_VISTA, IDS_NOTICE_VISTA},
    {L"NotSupportOS_Win7", OS_CODE_WIN7, IDS_NOTICE_WIN7},
    {L"NotSupportOS_Win8", OS_CODE_WIN8, IDS_NOTICE_WIN8},
};

std::wstring ProgramFolder() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  GetProgramDirectory(folder);
  return folder.data();
}

// The package is saved under the address's last part, which must be a file name of the download
// folder: a "\" would separate folders there (and ".." climb out of it), which the checks and
// the start, taking the name as written, would never find.
bool IsPackageFileName(std::wstring_view packageName) {
  return packageName.find(L'\\') == std::wstring_view::npos && packageName != L"." &&
         packageName != L"..";
}

// The key of the package URL for an index: "master_url", "master_url2", ..., with "_x64" or
// "_nt32" when the configuration asks for the platform's own packages.
std::wstring MasterUrlKey(int urlIndex, int platform) {
  std::wstring key = L"master_url";
  if (urlIndex >= 2) key += std::to_wstring(urlIndex);
  if (platform == 1) key += Is64BitOS() != 0 ? L"_x64" : L"_nt32";
  return key;
}

// A new folder for the files of one run, which only this user can enter: nobody else can put a
// file of their own in the place of a download before it is checked and started.
DWORD MakeDownloadFolder(std::wstring& folder) {
  if (platform::CreateTempDirectory(platform::GetTempPath(), L"pemo", folder) == 0)
    return GetLastError();
  return 0;
}

}  // namespace

DWORD CDownloaderDlg::LoadConfig(int urlIndex) {
  CCryptoIniMgrSeed ini;
  const std::wstring folder = m_strConfigFolder.empty() ? ProgramFolder() : m_strConfigFolder;
  if (folder.empty()) {
    const DWORD error = GetLastError();
    return error != 0 ? error : ERROR_PATH_NOT_FOUND;
  }
  SetLastError(ERROR_SUCCESS);
  if (!ini.LoadFile(JoinedPath(folder, kConfigName))) {
    const DWORD error = GetLastError();
    // A file that was read but refused must not read as success.
    return error != 0 ? error : ERROR_INVALID_DATA;
  }

  const std::wstring master =
      ini.GetString(kCommon, MasterUrlKey(urlIndex, ini.GetInt(kCommon, L"platform")).c_str(), L"");
  if (master.empty()) return ERROR_INVALID_PARAMETER;

  const std::size_t slash = master.rfind(L'/');
  const std::wstring baseUrl = slash == std::wstring::npos ? L"" : master.substr(0, slash + 1);
  const std::wstring packageName = slash == std::wstring::npos ? master : master.substr(slash + 1);
  if (!IsPackageFileName(packageName)) return ERROR_INVALID_PARAMETER;

  std::wstring downloadFolder;
  if (const DWORD error = MakeDownloadFolder(downloadFolder); error != 0) return error;

  g_strBaseUrl.Set(baseUrl);
  for (const NoticeSection& notice : kNotices)
    AddOSOffMsg(this, ini, notice.osCode, notice.section, notice.stringId);
  g_strTempDir.Set(downloadFolder);
  m_strPackagePath = JoinedPath(downloadFolder, packageName);
  m_strUpdateInfoPath = JoinedPath(downloadFolder, kUpdateInfoName);
  m_strDigestPath = JoinedPath(downloadFolder, kDigestName);
  m_mapDownload.Obtain(baseUrl + kDigestName) = m_strDigestPath;
  m_mapDownload.Obtain(master) = m_strPackagePath;
  return 0;
}

void CDownloaderDlg::AddOSOffMsg(CDownloaderDlg* dlg, CIniMgr& ini, UINT code, LPCWSTR section,
                                 UINT id) {
  auto notice = std::make_unique<COSOffMsg>();
  notice->m_strStartDate = ini.GetString(section, L"StartDate", L"");
  notice->m_strLinkURL = ini.GetString(section, L"LinkURL", L"");
  notice->m_strMessage = platform::ui::LoadString(id);
  dlg->m_mapOSOffMsg[code] = std::move(notice);
}

int CDownloaderDlg::CheckOSNotice() {
  const auto found = m_mapOSOffMsg.find(GetOSVersionCode());
  if (found == m_mapOSOffMsg.end()) return 0;
  const COSOffMsg& notice = *found->second;
  int year = 0;
  int month = 0;
  int day = 0;
  if (!ParseDateYmd(notice.m_strStartDate, year, month, day)) return 0;
  if (CompareDateWithNow(year, month, day) < 0) return 0;  // still to come

  m_strMessage = notice.m_strMessage;
  m_strLinkURL = notice.m_strLinkURL;
  if (m_progress) m_progress->ShowWindow(SW_HIDE);
  m_strPercent.clear();
  Invalidate(TRUE);

  RECT client;
  GetClientRect(&client);
  m_link.CreateLink(GetUIFontFace(), this, RECT{25, client.bottom - 35, 90, client.bottom - 20});
  m_link.m_crNormal = kLinkColour;
  m_link.m_bUnderline = TRUE;
  m_link.m_nState = 2;  // disabled until the window's first erase
  m_link.EnableWindow(FALSE);
  m_link.InvalidateRect(nullptr, FALSE);
  return 1;
}
