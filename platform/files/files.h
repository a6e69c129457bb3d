// Files and folders with the results the program has always relied on: Win32 error numbers
// (2 file not found, 3 path not found, 5 access denied, 32 sharing violation, 80 file exists,
// 183 already exists ...), the read-only attribute, and share modes between openers.
//
// Share modes are kept across processes with open-file-description locks on bytes far beyond any
// real data, so they bind every opener that goes through this module (the program, its tools and
// its tests); other programs are not held back, as POSIX locks are advisory.
// Every failing call sets the thread's last error (platform/error).
#pragma once

#include "platform/types/win_types.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Access rights, share modes and dispositions, with their Win32 values.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// File attributes. Only READONLY (no write permission for the owner) and DIRECTORY have a Linux
// meaning; a file with neither reads as NORMAL.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

// The one mapping from errno to Win32 error numbers. With a path, ENOENT is told apart the way
// Windows does: 2 when the parent folder exists (only the last name is missing), else 3.
DWORD ErrorFromErrno(int error);
DWORD ErrorFromErrno(int error, std::string_view native_path);

// Sets the thread's last error from errno (refined by the path) and returns it.
DWORD SetLastErrorFromErrno(int error, std::string_view native_path = {});

// The native form of a program path, byte for byte as the file system takes it (see
// FromNativePath and ToNativePath). FALSE with the last error for a path that names no file: 3
// for an empty one, 123 (ERROR_INVALID_NAME) for one that no file name can hold.
BOOL NativePath(std::wstring_view path, std::string& native);

// Why a file could not be opened, read or written, in words (ErrorText). This layer refuses a
// folder, FIFO or device with 5, as it refuses a file without access rights; for those the words
// are "not a regular file".
std::string FileErrorText(const std::string& native_path, DWORD error);

// The parent folder of a native path ("" for a bare name, "/" for a name in the root);
// trailing slashes of the path are ignored.
std::string ParentFolder(std::string_view native_path);

DWORD GetFileAttributes(std::wstring_view path);
BOOL SetFileAttributes(std::wstring_view path, DWORD attributes);
// TRUE when something exists at the path (the existence test of _waccess).
BOOL PathExists(std::wstring_view path);
// TRUE when this process may read what is at the path: a file's bytes or a folder's names (the
// read test of _waccess; root may read anything).
BOOL PathIsReadable(std::wstring_view path);
// One folder; 183 when it exists, 3 when its parent does not. New folders get 0777 less umask.
BOOL CreateDirectory(std::wstring_view path);
BOOL RemoveDirectory(std::wstring_view path);
// 5 for a folder and for a read-only file, 32 while an opener of the file denies deleting it
// (opened without FILE_SHARE_DELETE), as on Windows.
BOOL DeleteFile(std::wstring_view path);
// Without MOVEFILE_REPLACE_EXISTING an existing target gives 183. Like a delete, 32 while an
// opener of the source, or of a target it would replace, denies deleting it.
BOOL MoveFileEx(std::wstring_view from, std::wstring_view to, DWORD flags);

// Opens a regular file with the open(2) flags given (close-on-exec is added) and returns its
// descriptor, or -1 with errno: the open's own, EISDIR for a folder, EINVAL for anything else
// that is not a regular file (a FIFO, a socket, a device). The open never waits: a FIFO would
// hold a reader until some writer came, so it is opened non-blocking and refused; a regular file
// is then switched back to blocking reads and writes. Every file the program, its tools and the
// stand-in libraries open goes through here.
int OpenRegularFile(const char* native_path, int flags, mode_t create_mode = 0);
// The same for reading an existing file.
int OpenRegularFileForReading(const char* native_path);
// The same as a stdio stream for binary reads; nullptr with errno on failure.
std::FILE* OpenRegularFileStream(const char* native_path);
// Moves a stream to a 64-bit offset (origin SEEK_SET, SEEK_CUR or SEEK_END): 0, or -1 with errno.
int SeekStream(std::FILE* stream, std::int64_t offset, int origin);
// The stream's 64-bit position, or -1 with errno.
std::int64_t StreamPosition(std::FILE* stream);

// An open file; closing it (or destroying the object) releases its share mode.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with Win32 access, share and disposition. Files it creates get create_mode less umask.
  // A write access to a read-only file gives 5, a folder or anything else that is not a regular
  // file (a FIFO, a device) gives 5 without waiting on it, a conflicting share mode 32.
  // After a successful OPEN_ALWAYS or CREATE_ALWAYS the last error is 183 when the file existed,
  // else 0. On failure the result is not open and the last error says why.
  static File Open(std::wstring_view path, DWORD access, DWORD share, DWORD disposition,
                   mode_t create_mode = 0666);

  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return IsOpen(); }

  // Reads up to into.size() bytes; *read gets the count (0 at the end of the file).
  BOOL Read(std::span<BYTE> into, DWORD* read);
  // Reads until the buffer is full or the file ends; returns FALSE only on an error.
  BOOL ReadFull(std::span<BYTE> into, std::size_t* read);
  // Writes all bytes or fails (a short write gives 112 when the disk is full, else 29).
  BOOL Write(std::span<const BYTE> bytes);
  // Moves to the end; *position (when given) gets the offset there, which is the file's size.
  BOOL SeekToEnd(ULONGLONG* position = nullptr);
  BOOL Seek(ULONGLONG offset);
  BOOL GetSize(ULONGLONG* size) const;
  // Cuts the file (or lengthens it with zeros) to the given size; the position stays.
  BOOL Truncate(ULONGLONG size);
  // Flushes the data to the device.
  BOOL Flush();
  void Close();

  int NativeHandle() const { return fd_; }

 private:
  friend BOOL WriteFileAtomically(const std::string& native_path, std::span<const BYTE> bytes,
                                  std::optional<mode_t> mode);
  friend BOOL ReplaceFileContents(std::wstring_view path, std::span<const BYTE> bytes);
  // Writes the bytes to a new file beside target and renames it over target. The new file gets
  // mode (without one: 0666 less the umask) and the owner and group of old, the file it
  // replaces. On failure the new file is gone, the old one is as it was, and errno tells why.
  static BOOL WriteBeside(const std::string& target, std::span<const BYTE> bytes,
                          std::optional<mode_t> mode, const struct stat* old);
  explicit File(int fd) : fd_(fd) {}
  static File OpenNative(const std::string& native, DWORD access, DWORD share, DWORD disposition,
                         mode_t create_mode);
  int fd_ = -1;
};

// Reads a whole file that is opened for reading with the given share mode; a file larger than
// max_size gives 8 (ERROR_NOT_ENOUGH_MEMORY) and reads nothing.
BOOL ReadWholeFile(std::wstring_view path, DWORD share, std::vector<BYTE>& out,
                   std::size_t max_size = std::size_t{256} << 20);

// Writes a whole file so that it is either replaced completely or left as it was: the bytes go
// to a new file beside it that then takes its place in one rename, so the folder must be
// writable. An existing file must admit an exclusive writer (else 32 while another opener denies
// writing, 5 when it is read-only or not a regular file) and keeps its permissions, and its owner
// and group as far as this process may give them (root any, others a group they belong to); a
// new one gets 0666 less the umask. A symbolic link stays: the file it leads to is replaced (and
// made when the link dangles).
BOOL ReplaceFileContents(std::wstring_view path, std::span<const BYTE> bytes);

// The same for callers that choose the permissions themselves and have no share modes to honour:
// the new file gets the given mode (without one: 0666 less the umask, as for any new file) and
// the replaced file's owner and group as above; symbolic links are followed, and a folder, FIFO,
// device or socket at the end of them is refused with 5 (errno EISDIR for a folder, else
// EINVAL) and left alone. On failure the new file is gone and the old one is as it was; FALSE
// with the thread's last error, errno still telling what failed.
BOOL WriteFileAtomically(const std::string& native_path, std::span<const BYTE> bytes,
                         std::optional<mode_t> mode);

}  // namespace platform
