#include "platform/files/files.h"

#include "platform/error/error_text.h"
#include "platform/error/last_error.h"
#include "platform/text/text.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace platform {
namespace {

// Share modes live as shared locks on four bytes at the far end of the offset range, where no
// real data ever is. Each opener marks what it does and what it refuses; it then looks for an
// opener whose marks conflict with its own. Two openers racing each other both see the other and
// both fail, never both succeed.
constexpr off_t kShareBase = 0x7FFFFFFFFFFF0000;
constexpr off_t kHasRead = kShareBase + 0;
constexpr off_t kHasWrite = kShareBase + 1;
constexpr off_t kDeniesRead = kShareBase + 2;
constexpr off_t kDeniesWrite = kShareBase + 3;
constexpr off_t kDeniesDelete = kShareBase + 4;

bool MarkShared(int fd, off_t slot) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when another open file holds a mark on the slot.
bool OtherHolds(int fd, off_t slot) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = slot;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;  // no lock support: nothing to honour
  return lock.l_type != F_UNLCK;
}

// Marks the opener's access and share mode; false when it conflicts with another opener.
bool ApplyShareMode(int fd, bool reads, bool writes, DWORD share) {
  const bool denies_read = (share & FILE_SHARE_READ) == 0;
  const bool denies_write = (share & FILE_SHARE_WRITE) == 0;
  if (reads) MarkShared(fd, kHasRead);
  if (writes) MarkShared(fd, kHasWrite);
  if (denies_read) MarkShared(fd, kDeniesRead);
  if (denies_write) MarkShared(fd, kDeniesWrite);
  // Only a delete asks about this one (DeleteFile); no opener here asks for delete access.
  if ((share & FILE_SHARE_DELETE) == 0) MarkShared(fd, kDeniesDelete);
  return !((reads && OtherHolds(fd, kDeniesRead)) || (writes && OtherHolds(fd, kDeniesWrite)) ||
           (denies_read && OtherHolds(fd, kHasRead)) ||
           (denies_write && OtherHolds(fd, kHasWrite)));
}

// True when an open file of the regular file at native_path denies deleting it. A file this
// process may not open for reading cannot be asked and counts as free.
bool DeleteIsDenied(const std::string& native_path) {
  const int fd = OpenRegularFile(native_path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool denied = OtherHolds(fd, kDeniesDelete);
  close(fd);
  return denied;
}

// True when a regular file sits at native_path and an opener of it denies deleting it. A rename
// takes the name away from the source and from a replaced target, as a delete does.
bool NameIsHeld(const std::string& native_path) {
  struct stat st {};
  return lstat(native_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         DeleteIsDenied(native_path);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Fails with a Win32 error and leaves the errno that says the same, for callers that read it.
BOOL FailAs(DWORD error, int cause) {
  errno = cause;
  return Fail(error);
}

BOOL FailErrno(std::string_view native_path) {
  SetLastErrorFromErrno(errno, native_path);
  return FALSE;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Follows symbolic links from path to the name that is no link (which need not exist), so that
// a replacement writes through a link rather than replacing the link itself.
bool ResolveLinks(std::string path, std::string& resolved) {
  if (path.empty()) return FailAs(ERROR_PATH_NOT_FOUND, ENOENT);
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved = std::move(path);
      return true;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return FailErrno(path);
    if (static_cast<std::size_t>(length) >= target.size()) {
      return FailAs(ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG);
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.empty()) return FailAs(ERROR_CANT_RESOLVE_FILENAME, ENOENT);
    if (target.front() != '/') {
      const std::string folder = ParentFolder(path);
      if (!folder.empty()) target = (folder == "/" ? folder : folder + "/") + target;
    }
    path = std::move(target);
  }
  return FailAs(ERROR_CANT_RESOLVE_FILENAME, ELOOP);
}

// Creates a new file with a unique name beside native_path (mode as open(2) applies it, less the
// umask) and returns its descriptor, or -1 with errno.
int CreateFileBeside(const std::string& native_path, mode_t mode, std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    name = native_path + ".";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives a new file the owner and group of the one it replaces, as far as this process may: root
// gives any, others keep their own user and may give a group they belong to.
void KeepOwner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  // Not root: the group alone, which fails (and the file stays ours) for a non-member.
  (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

}  // namespace

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

std::string FileErrorText(const std::string& native_path, DWORD error) {
  struct stat st {};
  if (error == ERROR_ACCESS_DENIED && stat(native_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return "not a regular file";
  }
  return ErrorText(error);
}

std::string ParentFolder(std::string_view native_path) {
  std::string_view path = native_path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

DWORD ErrorFromErrno(int error, std::string_view native_path) {
  if (error != ENOENT || native_path.empty()) return ErrorFromErrno(error);
  const std::string parent = ParentFolder(native_path);
  struct stat st {};
  const char* folder = parent.empty() ? "." : parent.c_str();
  if (stat(folder, &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD SetLastErrorFromErrno(int error, std::string_view native_path) {
  const DWORD win32 = ErrorFromErrno(error, native_path);
  SetLastError(win32);
  return win32;
}

BOOL NativePath(std::wstring_view path, std::string& native) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (!ToNativePath(path, native)) return Fail(ERROR_INVALID_NAME);
  return TRUE;
}

DWORD GetFileAttributes(std::wstring_view path) {
  std::string native;
  struct stat st {};
  if (!NativePath(path, native)) return INVALID_FILE_ATTRIBUTES;
  if (stat(native.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  SetLastError(ERROR_SUCCESS);
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

BOOL SetFileAttributes(std::wstring_view path, DWORD attributes) {
  std::string native;
  struct stat st {};
  if (!NativePath(path, native)) return FALSE;
  if (stat(native.c_str(), &st) != 0) return FailErrno(native);
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0) return FailErrno(native);
  return Succeed();
}

BOOL PathExists(std::wstring_view path) {
  std::string native;
  struct stat st {};
  if (!NativePath(path, native)) return FALSE;
  if (stat(native.c_str(), &st) != 0) return FailErrno(native);
  return Succeed();
}

BOOL PathIsReadable(std::wstring_view path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (access(native.c_str(), R_OK) != 0) return FailErrno(native);
  return Succeed();
}

BOOL CreateDirectory(std::wstring_view path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (mkdir(native.c_str(), 0777) != 0) {
    // mkdir says ENOENT only for a missing parent.
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
  }
  return Succeed();
}

BOOL RemoveDirectory(std::wstring_view path) {
  std::string native;
  if (!NativePath(path, native)) return FALSE;
  if (rmdir(native.c_str()) != 0) {
    return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, native));
  }
  return Succeed();
}

BOOL DeleteFile(std::wstring_view path) {
  std::string native;
  struct stat st {};
  if (!NativePath(path, native)) return FALSE;
  if (lstat(native.c_str(), &st) != 0) return FailErrno(native);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (S_ISREG(st.st_mode) && DeleteIsDenied(native)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(native.c_str()) != 0) return FailErrno(native);
  return Succeed();
}

BOOL MoveFileEx(std::wstring_view from, std::wstring_view to, DWORD flags) {
  std::string source;
  std::string target;
  if (!NativePath(from, source) || !NativePath(to, target)) return FALSE;
  const bool replaces = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (NameIsHeld(source) || (replaces && NameIsHeld(target))) {
    return Fail(ERROR_SHARING_VIOLATION);
  }
  const unsigned mode = replaces ? 0u : RENAME_NOREPLACE;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), mode) != 0) {
    const int error = errno;
    if (error == ENOENT && access(source.c_str(), F_OK) == 0) {
      return Fail(ErrorFromErrno(error, target));
    }
    return Fail(ErrorFromErrno(error, source));
  }
  return Succeed();
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void File::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

File File::Open(std::wstring_view path, DWORD access, DWORD share, DWORD disposition,
                mode_t create_mode) {
  std::string native;
  if (!NativePath(path, native)) return File();
  return OpenNative(native, access, share, disposition, create_mode);
}

File File::OpenNative(const std::string& native, DWORD access, DWORD share, DWORD disposition,
                      mode_t create_mode) {
  const bool writes = (access & GENERIC_WRITE) != 0;
  const bool reads = (access & GENERIC_READ) != 0;
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return File();
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !writes)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return File();
  }
  // Read access is always taken as well: the share marks are read locks.
  const int base_flags = writes ? O_RDWR : O_RDONLY;
  const bool may_create = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
  bool created = false;
  int fd = -1;
  if (disposition == CREATE_NEW) {
    fd = OpenRegularFile(native.c_str(), base_flags | O_CREAT | O_EXCL, create_mode);
    created = fd >= 0;
  } else {
    // Open what is there; create it only when it is missing. An EEXIST on creation means
    // another opener created it first: open that one.
    for (int attempt = 0; attempt < 8; ++attempt) {
      fd = OpenRegularFile(native.c_str(), base_flags);
      if (fd >= 0 || errno != ENOENT || !may_create) break;
      fd = OpenRegularFile(native.c_str(), base_flags | O_CREAT | O_EXCL, create_mode);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    const int error = errno;
    // A folder, a FIFO or a device is as unreadable as a file without access rights.
    SetLastError(error == EEXIST                     ? ERROR_FILE_EXISTS
                 : error == EISDIR || error == EINVAL ? ERROR_ACCESS_DENIED
                                                      : ErrorFromErrno(error, native));
    return File();
  }
  File file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return File();
  }
  if (writes && !created && IsReadOnlyMode(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return File();
  }
  if (!ApplyShareMode(fd, reads, writes, share)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return File();
  }
  if (!created && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
      ftruncate(fd, 0) != 0) {
    SetLastErrorFromErrno(errno);
    return File();
  }
  const bool reports_existing = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
  SetLastError(reports_existing && !created ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return file;
}

BOOL File::Read(std::span<BYTE> into, DWORD* read) {
  if (read) *read = 0;
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  ssize_t n;
  do {
    n = ::read(fd_, into.data(), into.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
  if (read) *read = static_cast<DWORD>(n);
  return Succeed();
}

BOOL File::ReadFull(std::span<BYTE> into, std::size_t* read) {
  std::size_t total = 0;
  while (total < into.size()) {
    DWORD n = 0;
    const std::size_t chunk = std::min<std::size_t>(into.size() - total, 1u << 30);
    if (!Read(into.subspan(total, chunk), &n)) {
      if (read) *read = total;
      return FALSE;
    }
    if (n == 0) break;
    total += n;
  }
  if (read) *read = total;
  return Succeed();
}

BOOL File::Write(std::span<const BYTE> bytes) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Fail(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL
                  : errno == EIO                     ? ERROR_WRITE_FAULT
                                                     : ErrorFromErrno(errno));
    }
    if (n == 0) return Fail(ERROR_WRITE_FAULT);
    done += static_cast<std::size_t>(n);
  }
  return Succeed();
}

BOOL File::SeekToEnd(ULONGLONG* position) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) return FailErrno({});
  if (position) *position = static_cast<ULONGLONG>(end);
  return Succeed();
}

BOOL File::Seek(ULONGLONG offset) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  if (offset > static_cast<ULONGLONG>(kShareBase)) return Fail(ERROR_INVALID_PARAMETER);
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return FailErrno({});
  return Succeed();
}

BOOL File::GetSize(ULONGLONG* size) const {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  struct stat st {};
  if (fstat(fd_, &st) != 0) return FailErrno({});
  if (size) *size = static_cast<ULONGLONG>(st.st_size);
  return Succeed();
}

BOOL File::Truncate(ULONGLONG size) {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  if (size > static_cast<ULONGLONG>(kShareBase)) return Fail(ERROR_INVALID_PARAMETER);
  int result = 0;
  do {
    result = ftruncate(fd_, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return FailErrno({});
  return Succeed();
}

BOOL File::Flush() {
  if (fd_ < 0) return Fail(ERROR_INVALID_HANDLE);
  if (fsync(fd_) != 0 && errno != EINVAL) return FailErrno({});
  return Succeed();
}

BOOL ReadWholeFile(std::wstring_view path, DWORD share, std::vector<BYTE>& out,
                   std::size_t max_size) {
  File file = File::Open(path, GENERIC_READ, share, OPEN_EXISTING);
  if (!file) return FALSE;
  ULONGLONG size = 0;
  if (!file.GetSize(&size)) return FALSE;
  if (size > max_size) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::vector<BYTE> bytes(static_cast<std::size_t>(size));
  std::size_t read = 0;
  if (!file.ReadFull(bytes, &read)) return FALSE;
  bytes.resize(read);  // a file that shrank meanwhile gives what was there
  out = std::move(bytes);
  return Succeed();
}

BOOL File::WriteBeside(const std::string& target, std::span<const BYTE> bytes,
                       std::optional<mode_t> mode, const struct stat* old) {
  std::string temporary;
  const int fd = CreateFileBeside(target, mode ? 0600 : 0666, temporary);
  if (fd < 0) return FailErrno(target);
  File replacement(fd);
  const bool written = replacement.Write(bytes) && replacement.Flush();
  if (written && old != nullptr) KeepOwner(fd, *old);
  // After the owner: a change of owner clears the set-id bits.
  const bool finished = written && (!mode || fchmod(fd, *mode) == 0 || errno == EPERM);
  if (!finished) {
    const int cause = errno;
    const DWORD error = written ? ErrorFromErrno(cause) : GetLastError();
    replacement.Close();
    unlink(temporary.c_str());
    errno = cause;
    return Fail(error);
  }
  replacement.Close();
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int cause = errno;
    const DWORD error = ErrorFromErrno(cause, target);
    unlink(temporary.c_str());
    errno = cause;
    return Fail(error);
  }
  return Succeed();
}

BOOL ReplaceFileContents(std::wstring_view path, std::span<const BYTE> bytes) {
  std::string native;
  std::string target;
  if (!NativePath(path, native) || !ResolveLinks(native, target)) return FALSE;
  // The file being replaced is held open exclusively until the rename, so that no reader that
  // denies writing is overtaken and no other writer interleaves.
  File current = File::OpenNative(target, GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  if (current) {
    struct stat st {};
    if (fstat(current.NativeHandle(), &st) != 0) return FailErrno(target);
    return File::WriteBeside(target, bytes, st.st_mode & 07777, &st);
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return FALSE;
  return File::WriteBeside(target, bytes, std::nullopt, nullptr);
}

BOOL WriteFileAtomically(const std::string& native_path, std::span<const BYTE> bytes,
                         std::optional<mode_t> mode) {
  std::string target;
  if (!ResolveLinks(native_path, target)) return FALSE;
  struct stat old {};
  if (lstat(target.c_str(), &old) != 0) {
    if (errno != ENOENT) return FailErrno(target);
    return File::WriteBeside(target, bytes, mode, nullptr);
  }
  // A rename would put a file in the place of a FIFO or a device (or fail on a folder).
  if (!S_ISREG(old.st_mode)) {
    return FailAs(ERROR_ACCESS_DENIED, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  }
  return File::WriteBeside(target, bytes, mode, &old);
}

}  // namespace platform
