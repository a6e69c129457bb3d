#include "platform/access/access.h"

#include "platform/error/last_error.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerAndGroup = kOwnerOnly | S_IRGRP | S_IWGRP;
constexpr DWORD kNoneMapped = 1332;  // ERROR_NONE_MAPPED

constexpr uid_t kKeepOwner = static_cast<uid_t>(-1);

BOOL FailErrno() {
  SetLastErrorFromErrno(errno);
  return FALSE;
}

}  // namespace

mode_t FileAccess::CreateMode() const { return sharedGroup ? kOwnerAndGroup : kOwnerOnly; }

std::optional<gid_t> LookUpGroup(std::string_view name) {
  const std::string key(name);
  const long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct group entry {};
  struct group* found = nullptr;
  int error = 0;
  while ((error = getgrnam_r(key.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (std::size_t{1} << 24)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) {
    SetLastError(error == 0 ? kNoneMapped : ErrorFromErrno(error));
    return std::nullopt;
  }
  SetLastError(ERROR_SUCCESS);
  return found->gr_gid;
}

BOOL ApplyFileAccess(const File& file, const FileAccess& access) {
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const int fd = file.NativeHandle();
  if (access.sharedGroup && fchown(fd, kKeepOwner, *access.sharedGroup) != 0) return FailErrno();
  if (fchmod(fd, access.CreateMode()) != 0) return FailErrno();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace platform
