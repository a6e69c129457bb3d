/*
 * Tests a POSIX layer that offers Win32-style file, temp-file, process and time calls. Each test
 * works inside its own ScratchFolder and checks both the returned value and GetLastError right
 * after the call, since every call under test sets the last error, on success as well as on
 * failure. The tests cover errno-to-Win32 mapping and error wording, path bytes that are not valid
 * UTF-8, share modes that hold across handles and across processes, and replacements that follow
 * links, keep modes and owners, and leave nothing behind. A few tests depend on whether they run
 * as root and skip or drop cases to match.
 */
#include "platform/error/error_text.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/temp/temp.h"
#include "platform/text/text.h"
#include "platform/time/time.h"

#include "support/scratch/fifo.h"
#include "support/scratch/file_mode.h"
#include "support/scratch/scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <set>

namespace {

using namespace platform;
using testing_support::kNobody;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::ScopedUmask;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Views the string's bytes without copying, so the span is valid only while text lives; a
// temporary string passed in lasts until the end of the full expression, which covers the call it
// is passed to.
std::span<const BYTE> Bytes(const std::string& text) {
  return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

// Counts only the folder's direct entries, which lets tests prove no temporary file was left next
// to the target.
std::size_t EntriesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

struct ErrnoCase {
  int error;
  DWORD expected;
};

// Several errors share one Win32 code: EACCES, EPERM and EISDIR all become ERROR_ACCESS_DENIED,
// and 0 becomes ERROR_SUCCESS.
TEST(Files, ErrnoMapsToWin32Numbers) {
  const ErrnoCase cases[] = {
      {0, ERROR_SUCCESS},           {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},  {EISDIR, ERROR_ACCESS_DENIED},
      {EEXIST, ERROR_ALREADY_EXISTS}, {EINVAL, ERROR_INVALID_PARAMETER},
      {ENOSPC, ERROR_DISK_FULL},     {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EROFS, ERROR_WRITE_PROTECT},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorFromErrno(c.error), c.expected) << c.error;
}

// The tools name every error the file layer gives in words.
TEST(Files, ErrorsHaveWords) {
  EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND), "no such file");
  EXPECT_EQ(ErrorText(ERROR_DISK_FULL), "the disk is full");
  EXPECT_EQ(ErrorText(ERROR_CANT_RESOLVE_FILENAME),
            "a loop of symbolic links, or too many of them");
  EXPECT_EQ(ErrorText(ERROR_INVALID_NAME), "not a usable file name");
  // An unknown code falls back to "error " followed by its number, so the loop below can detect
  // unworded codes by that prefix.
  EXPECT_EQ(ErrorText(99999), "error 99999");
  // Every errno from 1 to 133 is mapped and must land on a code that has its own wording.
  for (int error = 1; error < 134; ++error) {
    EXPECT_FALSE(ErrorText(ErrorFromErrno(error)).starts_with("error ")) << error;
  }
}

// A wide path that no file name can hold is refused, not mapped onto another name.
TEST(Files, APathNoFileNameHoldsIsRefused) {
  ScratchFolder scratch;
  // A lone high surrogate has no UTF-8 form, so no native name can be built from this path.
  const std::wstring path = scratch.Wide("a") + static_cast<wchar_t>(0xD800);
  EXPECT_FALSE(File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(GetFileAttributes(path), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // Neither call may create a file under some substitute name.
  EXPECT_EQ(EntriesIn(scratch.Path()), 0u);
}

// Names that are not UTF-8 reach the file system as they are.
TEST(Files, PathsKeepTheirBytes) {
  ScratchFolder scratch;
  const std::string latin1 = (scratch / "caf\xE9.cfg").string();
  // This second name is what a lossy conversion would produce by putting the replacement character
  // in place of the invalid byte; it is created first so the test can show it is left untouched.
  const std::string replaced = (scratch / "caf\xEF\xBF\xBD.cfg").string();
  WriteFile(replaced, "another file");
  ASSERT_TRUE(ReplaceFileContents(FromNativePath(latin1), Bytes("mine")));
  EXPECT_EQ(ReadFile(latin1), "mine");
  EXPECT_EQ(ReadFile(replaced), "another file");
  std::vector<BYTE> bytes;
  ASSERT_TRUE(ReadWholeFile(FromNativePath(latin1), FILE_SHARE_READ, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "mine");
}

TEST(Files, MissingFileAndMissingFolderAreToldApart) {
  ScratchFolder scratch;
  EXPECT_FALSE(File::Open(scratch.Wide("absent.cfg"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(
      File::Open(scratch.Wide("no/such/absent.cfg"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributes(scratch.Wide("no/such")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

struct AccessCase {
  std::wstring path;
  BOOL exists;
  BOOL readable;
  // The expected error applies to both PathExists and PathIsReadable whenever that call answers
  // FALSE.
  DWORD error;                      // the last error of each FALSE answer
  bool unreadable_by_mode = false;  // root reads it all the same
};

// The existence and read tests of _waccess: a folder counts, as does a file of no length.
TEST(Files, ExistenceAndReadTests) {
  ScratchFolder scratch;
  scratch.Write("plain.cfg", "");
  scratch.Write("folder/inside.cfg", "x");
  chmod(scratch.Write("locked.cfg", "x").c_str(), 0200);
  const AccessCase cases[] = {
      {scratch.Wide("plain.cfg"), TRUE, TRUE, ERROR_SUCCESS},
      {scratch.Wide("folder"), TRUE, TRUE, ERROR_SUCCESS},
      {scratch.Wide("absent.cfg"), FALSE, FALSE, ERROR_FILE_NOT_FOUND},
      {scratch.Wide("no/such.cfg"), FALSE, FALSE, ERROR_PATH_NOT_FOUND},
      {scratch.Wide("plain.cfg/below"), FALSE, FALSE, ERROR_PATH_NOT_FOUND},
      {L"", FALSE, FALSE, ERROR_PATH_NOT_FOUND},
      {scratch.Wide("a") + static_cast<wchar_t>(0xD800), FALSE, FALSE, ERROR_INVALID_NAME},
      {scratch.Wide("locked.cfg"), TRUE, FALSE, ERROR_ACCESS_DENIED, true},
  };
  for (const AccessCase& c : cases) {
    // Root reads a 0200 file anyway, so the locked case is dropped when running as root.
    if (c.unreadable_by_mode && geteuid() == 0) continue;
    // Seeding an unrelated error proves that PathExists sets the last error itself, clearing it to
    // ERROR_SUCCESS on a TRUE answer.
    SetLastError(ERROR_BUSY);
    EXPECT_EQ(PathExists(c.path), c.exists) << ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.exists ? ERROR_SUCCESS : c.error) << ToUtf8(c.path);
    SetLastError(ERROR_BUSY);
    EXPECT_EQ(PathIsReadable(c.path), c.readable) << ToUtf8(c.path);
    EXPECT_EQ(GetLastError(), c.readable ? ERROR_SUCCESS : c.error) << ToUtf8(c.path);
  }
}

TEST(Files, AFolderOrAFifoIsRefusedWithoutWaiting) {
  ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "folder");
  // If any open waited on the FIFO, the test would block; Released at the end checks that no
  // opener reached the FIFO.
  testing_support::FifoTrap fifo(scratch / "fifo");
  struct Opening {
    DWORD access;
    DWORD disposition;
  };
  const Opening openings[] = {{GENERIC_READ, OPEN_EXISTING},
                              {GENERIC_WRITE, OPEN_ALWAYS},
                              {GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS},
                              {GENERIC_WRITE, TRUNCATE_EXISTING}};
  for (const char* name : {"folder", "fifo"}) {
    for (const Opening& o : openings) {
      SCOPED_TRACE(std::string(name) + " access " + std::to_string(o.access) + " disposition " +
                   std::to_string(o.disposition));
      EXPECT_FALSE(File::Open(scratch.Wide(name), o.access, FILE_SHARE_READ, o.disposition));
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The vector is filled beforehand to show that a refused read leaves the caller's buffer
    // unchanged.
    std::vector<BYTE> bytes{1, 2, 3};
    EXPECT_FALSE(ReadWholeFile(scratch.Wide(name), FILE_SHARE_READ, bytes)) << name;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    EXPECT_EQ(bytes.size(), 3u) << name;

    errno = 0;
    EXPECT_EQ(OpenRegularFileForReading((scratch / name).c_str()), -1) << name;
    // The descriptor-level opener reports EISDIR for a folder and EINVAL for a FIFO, while the
    // handle calls above report ERROR_ACCESS_DENIED for both.
    EXPECT_EQ(errno, std::string(name) == "folder" ? EISDIR : EINVAL) << name;
  }
  EXPECT_FALSE(fifo.Released()) << "an open waited on the FIFO";
}

TEST(Files, ARegularFileOpensForBlockingReads) {
  ScratchFolder scratch;
  scratch.Write("f", "data");
  const int fd = OpenRegularFileForReading((scratch / "f").c_str());
  ASSERT_GE(fd, 0);
  // The returned descriptor must be blocking and close-on-exec; reading "data" into an eight-byte
  // buffer yields exactly 4 bytes.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  char buffer[8] = {};
  EXPECT_EQ(read(fd, buffer, sizeof buffer), 4);
  close(fd);
}

TEST(Files, DispositionsCreateTruncateAndReportExistingFiles) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Wide("a.bin");
  {
    File file = File::Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_TRUE(file);
    // OPEN_ALWAYS reports ERROR_SUCCESS when it creates the file and ERROR_ALREADY_EXISTS when it
    // opens one that exists.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_TRUE(file.Write(Bytes("hello")));
  }
  {
    File file = File::Open(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_TRUE(file);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ULONGLONG size = 0;
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_EQ(size, 5u);
  }
  EXPECT_FALSE(File::Open(path, GENERIC_WRITE, 0, CREATE_NEW));
  // CREATE_NEW fails on an existing file with ERROR_FILE_EXISTS, a different code from the
  // ERROR_ALREADY_EXISTS that a successful open reports.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  {
    File file = File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  }
  // CREATE_ALWAYS truncated the five bytes written earlier.
  EXPECT_EQ(ReadFile(scratch / "a.bin"), "");
}

TEST(Files, ReadOnlyAttributeRefusesWritesAndDeletion) {
  ScratchFolder scratch;
  const auto file = scratch.Write("ro.cfg", "keep");
  const std::wstring path = file.wstring();
  ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY));
  // The read-only attribute is reported alone, not combined with FILE_ATTRIBUTE_NORMAL.
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_READONLY);

  EXPECT_FALSE(File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(file), "keep");
  // Read access is still allowed while the attribute is set.
  EXPECT_TRUE(File::Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));

  ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(File::Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The first opener's share mode must allow the second's access, and the second's share mode must
// allow the access the first already holds.
struct ShareCase {
  const char* name;
  DWORD first_access, first_share;
  DWORD second_access, second_share;
  bool second_opens;
};

class ShareModes : public testing::TestWithParam<ShareCase> {};

TEST_P(ShareModes, SecondOpenerMeetsTheFirstOnesShareMode) {
  const ShareCase& c = GetParam();
  ScratchFolder scratch;
  const auto file = scratch.Write("downloader.cfg", "original");
  File first = File::Open(file.wstring(), c.first_access, c.first_share, OPEN_EXISTING);
  ASSERT_TRUE(first);
  // Writers open with CREATE_ALWAYS so that a refused open also shows the file was not truncated.
  File second = File::Open(file.wstring(), c.second_access, c.second_share,
                           (c.second_access & GENERIC_WRITE) ? CREATE_ALWAYS : OPEN_EXISTING);
  EXPECT_EQ(second.IsOpen(), c.second_opens);
  if (!c.second_opens) {
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(file), "original");  // a refused CREATE_ALWAYS truncates nothing
  }
}

// Short names keep the case table below readable.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;

// Example: in reader_blocks_opener_denying_read the first opener holds read access, but the second
// shares only FILE_SHARE_WRITE, which denies read, so the second open fails.
INSTANTIATE_TEST_SUITE_P(
    Files, ShareModes,
    testing::Values(ShareCase{"reader_denying_write_blocks_writer", R, SR, W, 0, false},
                    ShareCase{"reader_denying_write_admits_reader", R, SR, R, SR, true},
                    ShareCase{"reader_sharing_write_admits_writer", R, SR | SW, W, SR, true},
                    ShareCase{"exclusive_writer_blocks_reader", W, 0, R, SR | SW, false},
                    ShareCase{"writer_blocks_reader_that_denies_write", W, SR | SW, R, SR, false},
                    ShareCase{"reader_blocks_opener_denying_read", R, SR | SW, W, SW, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Files, ShareModeHoldsAcrossProcessesUntilTheReaderCloses) {
  ScratchFolder scratch;
  const auto file = scratch.Write("downloader.cfg", "original");
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // Two pipes order the processes: the child opens the file and reports 'y' or 'n', then blocks
  // until the parent writes to release.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    File reader = File::Open(file.wstring(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    char byte = reader ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    // _exit skips the test framework's teardown and exit handlers inside the child.
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  // The child's handle denies write, so the parent's writer is refused even though it is in
  // another process.
  EXPECT_FALSE(File::Open(file.wstring(), GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  (void)!write(release[1], &byte, 1);
  int status = 0;
  // Waiting for the child to exit ensures its handle is closed before the writer is tried again.
  waitpid(child, &status, 0);
  EXPECT_TRUE(File::Open(file.wstring(), GENERIC_WRITE, 0, CREATE_ALWAYS));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST(Files, DeleteFailsWhileAnOpenerDeniesIt) {
  ScratchFolder scratch;
  const auto file = scratch.Write("trace.log", "records");
  const std::wstring path = file.wstring();
  {
    File writer = File::Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(writer);
    // A delete counts as taking the name away, which an opener without FILE_SHARE_DELETE denies.
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFile(file), "records");
  }
  {
    File sharing = File::Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    ASSERT_TRUE(sharing);
    // With FILE_SHARE_DELETE granted, the delete succeeds while the handle is still open.
    EXPECT_TRUE(DeleteFile(path));
  }
  EXPECT_FALSE(PathExists(path));
}

TEST(Files, FoldersAreCreatedOneLevelAtATime) {
  ScratchFolder scratch;
  // Missing parent folders are not created, so the first call fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectory(scratch.Wide("a/b")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateDirectory(scratch.Wide("a")));
  EXPECT_FALSE(CreateDirectory(scratch.Wide("a")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileAttributes(scratch.Wide("a")), FILE_ATTRIBUTE_DIRECTORY);
  // DeleteFile refuses a folder with ERROR_ACCESS_DENIED; only RemoveDirectory removes it.
  EXPECT_FALSE(DeleteFile(scratch.Wide("a")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RemoveDirectory(scratch.Wide("a")));
}

TEST(Files, MoveReplacesOnlyWhenAsked) {
  ScratchFolder scratch;
  scratch.Write("from", "new");
  scratch.Write("to", "old");
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail with
  // ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(MoveFileEx(scratch.Wide("from"), scratch.Wide("to"), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileEx(scratch.Wide("from"), scratch.Wide("to"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadFile(scratch / "to"), "new");
  // After the successful move the source name is gone, so moving it again reports
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(MoveFileEx(scratch.Wide("from"), scratch.Wide("x"), 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A rename takes a name away as a delete does: an opener of the source, or of a target that
// would be replaced, without FILE_SHARE_DELETE makes it fail with 32 and leaves both files alone.
TEST(Files, MoveFailsWhileAnOpenerDeniesDeletingEitherName) {
  struct Case {
    const char* held;
    DWORD share;
    bool moves;
  };
  const Case cases[] = {
      {"from", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"to", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"from", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
      {"to", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + (c.moves ? " shared" : " held"));
    // Each case gets a fresh folder so a completed move cannot affect the next case.
    ScratchFolder scratch;
    scratch.Write("from", "new");
    scratch.Write("to", "old");
    File opener = File::Open(scratch.Wide(c.held), GENERIC_READ, c.share, OPEN_EXISTING);
    ASSERT_TRUE(opener);
    EXPECT_EQ(MoveFileEx(scratch.Wide("from"), scratch.Wide("to"), MOVEFILE_REPLACE_EXISTING),
              c.moves ? TRUE : FALSE);
    if (c.moves) {
      EXPECT_EQ(ReadFile(scratch / "to"), "new");
      EXPECT_FALSE(PathExists(scratch.Wide("from")));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(ReadFile(scratch / "from"), "new");
      EXPECT_EQ(ReadFile(scratch / "to"), "old");
    }
  }
}

TEST(Files, MoveToAFreeNameIsHeldBackOnlyByTheSource) {
  ScratchFolder scratch;
  scratch.Write("from", "data");
  File opener = File::Open(scratch.Wide("from"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(opener);
  // With no target to replace, only a source opener without FILE_SHARE_DELETE blocks the move;
  // once it closes, the same move succeeds.
  EXPECT_FALSE(MoveFileEx(scratch.Wide("from"), scratch.Wide("to"), 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  opener.Close();
  EXPECT_TRUE(MoveFileEx(scratch.Wide("from"), scratch.Wide("to"), 0));
  EXPECT_EQ(ReadFile(scratch / "to"), "data");
}

TEST(Files, ReadWholeFileRefusesWhatIsTooLarge) {
  ScratchFolder scratch;
  scratch.Write("f", std::string(100, 'x'));
  std::vector<BYTE> bytes;
  ASSERT_TRUE(ReadWholeFile(scratch.Wide("f"), FILE_SHARE_READ, bytes));
  EXPECT_EQ(bytes.size(), 100u);
  // The optional last argument caps the size; a 100-byte file over a cap of 99 fails with
  // ERROR_NOT_ENOUGH_MEMORY.
  EXPECT_FALSE(ReadWholeFile(scratch.Wide("f"), FILE_SHARE_READ, bytes, 99));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Replace, NewFilesGetTheUmasksModeAndOldFilesKeepTheirs) {
  ScratchFolder scratch;
  ScopedUmask mask(027);
  ASSERT_TRUE(ReplaceFileContents(scratch.Wide("new.cfg"), Bytes("one")));
  // A new file gets 0666 masked by the umask: 0666 & ~027 = 0640.
  EXPECT_EQ(ModeOf(scratch / "new.cfg"), 0640u);
  // umask returns the previous mask, so getting 027 back shows the replacement did not leave the
  // mask changed.
  EXPECT_EQ(umask(027), 027u) << "the umask is left alone";

  scratch.Write("old.cfg", "old");
  chmod((scratch / "old.cfg").c_str(), 0604);
  ASSERT_TRUE(ReplaceFileContents(scratch.Wide("old.cfg"), Bytes("two")));
  // An existing file keeps its own mode, here 0604, which the umask alone would never give.
  EXPECT_EQ(ModeOf(scratch / "old.cfg"), 0604u);
  EXPECT_EQ(ReadFile(scratch / "old.cfg"), "two");
  // Only new.cfg and old.cfg remain in the folder.
  EXPECT_EQ(EntriesIn(scratch.Path()), 2u) << "no temporary file is left behind";
}

TEST(Replace, WritesThroughSymbolicLinks) {
  ScratchFolder scratch;
  namespace fs = std::filesystem;
  fs::create_directories(scratch / "real");
  scratch.Write("real/target.cfg", "old");
  chmod((scratch / "real/target.cfg").c_str(), 0600);
  // downloader.cfg -> hop (absolute) -> real/target.cfg (relative to the link's folder)
  fs::create_symlink("real/target.cfg", scratch / "hop");
  fs::create_symlink(scratch / "hop", scratch / "downloader.cfg");

  // The replacement resolves the whole chain and writes at the final target, so both links stay
  // links.
  ASSERT_TRUE(ReplaceFileContents(scratch.Wide("downloader.cfg"), Bytes("new")));
  EXPECT_TRUE(fs::is_symlink(scratch / "downloader.cfg"));
  EXPECT_TRUE(fs::is_symlink(scratch / "hop"));
  EXPECT_EQ(ReadFile(scratch / "real/target.cfg"), "new");
  EXPECT_EQ(ModeOf(scratch / "real/target.cfg"), 0600u);
  // The target's folder holds only the target afterwards, so no temporary file remains there.
  EXPECT_EQ(EntriesIn(scratch / "real"), 1u);

  // A dangling link gets its file.
  fs::create_symlink("real/made.cfg", scratch / "dangling.cfg");
  ASSERT_TRUE(ReplaceFileContents(scratch.Wide("dangling.cfg"), Bytes("made")));
  EXPECT_TRUE(fs::is_symlink(scratch / "dangling.cfg"));
  EXPECT_EQ(ReadFile(scratch / "real/made.cfg"), "made");

  // A loop of links is refused and nothing is written.
  fs::create_symlink("loop-b", scratch / "loop-a");
  fs::create_symlink("loop-a", scratch / "loop-b");
  const std::size_t before = EntriesIn(scratch.Path());
  EXPECT_FALSE(ReplaceFileContents(scratch.Wide("loop-a"), Bytes("x")));
  // A loop fails with ERROR_CANT_RESOLVE_FILENAME before anything is created.
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(EntriesIn(scratch.Path()), before);
}

// When root saves a user's file, the user can still read it afterwards.
TEST(Replace, KeepsTheOwnerAndGroup) {
  // Only root can chown a file to kNobody.
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to other users";
  ScratchFolder scratch;
  const struct {
    const char* name;
    // Both writers run through one loop so that each is checked for keeping the owner, group and
    // mode.
    std::function<BOOL(const std::filesystem::path&)> replace;
  } cases[] = {
      {"ReplaceFileContents",
       [](const std::filesystem::path& f) {
         return ReplaceFileContents(f.wstring(), Bytes("new"));
       }},
      {"WriteFileAtomically",
       [](const std::filesystem::path& f) { return WriteFileAtomically(f, Bytes("new"), 0600); }},
  };
  for (const auto& c : cases) {
    const auto file = scratch.Write(c.name, "old");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    // The file now belongs to another user while root performs the write, so a fresh file made by
    // root would end up with the wrong owner.
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(c.replace(file)) << c.name;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << c.name;
    EXPECT_EQ(st.st_gid, kNobody) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    EXPECT_EQ(ReadFile(file), "new") << c.name;
  }
}

// A rename would put a regular file in the place of a FIFO or a device; a link is followed to
// what it leads to.
TEST(Replace, LeavesWhatIsNotARegularFileAlone) {
  namespace fs = std::filesystem;
  ScratchFolder scratch;
  testing_support::FifoTrap fifo(scratch / "fifo");
  fs::create_directory(scratch / "folder");
  fs::create_symlink("fifo", scratch / "link-to-fifo");
  std::vector<std::string> names = {"fifo", "folder", "link-to-fifo"};
  // MakeNullDevice reports whether the device was made, and only then is it added to the names
  // checked.
  if (testing_support::MakeNullDevice(scratch / "device")) {
    names.push_back("device");  // a null device; only root may make one
  }
  for (const std::string& name : names) {
    errno = 0;
    EXPECT_FALSE(WriteFileAtomically(scratch / name, Bytes("x"), 0644)) << name;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    // The link to the FIFO is followed, so it fails like the FIFO itself with EINVAL; only the
    // folder gives EISDIR.
    EXPECT_EQ(errno, name == "folder" ? EISDIR : EINVAL) << name;
  }
  EXPECT_TRUE(fs::is_fifo(scratch / "fifo"));
  EXPECT_TRUE(fs::is_symlink(scratch / "link-to-fifo"));
  EXPECT_TRUE(fs::is_empty(scratch / "folder"));
  // The device, when present, was pushed last, so the last name tells whether it exists.
  if (names.back() == "device") {
    EXPECT_TRUE(fs::is_character_file(scratch / "device"));
  }
  EXPECT_EQ(EntriesIn(scratch.Path()), names.size()) << "no temporary file is left behind";
  EXPECT_FALSE(fifo.Released());
}

TEST(Replace, AReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ScratchFolder scratch;
  scratch.Write("locked/downloader.cfg", "old");
  // With the folder at 0555 nothing new can be made in it, and the write fails while the old
  // content stays.
  chmod((scratch / "locked").c_str(), 0555);
  EXPECT_FALSE(ReplaceFileContents(scratch.Wide("locked/downloader.cfg"), Bytes("new")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFile(scratch / "locked/downloader.cfg"), "old");
}

TEST(TempFiles, UniqueNamesAreCreatedAndNeverRepeat) {
  ScratchFolder scratch;
  std::set<std::wstring> names;
  for (int i = 0; i < 20; ++i) {
    std::wstring name;
    // A unique number of 0 asks the call to choose a number and create the file; a nonzero result
    // means success.
    const UINT number = GetTempFileName(scratch.Wide(), L"pemo", 0, name);
    ASSERT_NE(number, 0u);
    EXPECT_TRUE(names.insert(name).second);
    const std::wstring leaf = name.substr(name.rfind(L'/') + 1);
    // Only the first three characters of the prefix appear in the name, so "pemo" gives "pem".
    EXPECT_EQ(leaf.substr(0, 3), L"pem");
    EXPECT_TRUE(leaf.ends_with(L".tmp"));
    struct stat st {};
    ASSERT_EQ(stat(std::filesystem::path(name).c_str(), &st), 0);
    // Created temp files are private to the owner, with mode 0600 whatever the umask.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(TempFiles, GivenNumberOnlyFormsTheName) {
  std::wstring name;
  // A nonzero number only forms the name, written as uppercase hex: 0x1A2B gives "ab1A2B.tmp", and
  // the folder need not exist.
  EXPECT_EQ(GetTempFileName(L"/nowhere", L"ab", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(name, L"/nowhere/ab1A2B.tmp");
  // With number 0 the file has to be created, so a missing folder fails with ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetTempFileName(L"/nowhere/at/all", L"pemo", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(TempFiles, TempPathFollowsTmpdir) {
  {
    testing_support::ScopedEnv tmpdir("TMPDIR", "/var/tmp");
    // An absolute TMPDIR is returned with a trailing slash.
    EXPECT_EQ(GetTempPath(), L"/var/tmp/");
  }
  testing_support::ScopedEnv tmpdir("TMPDIR", "relative");
  // A relative TMPDIR is ignored in favor of /tmp/.
  EXPECT_EQ(GetTempPath(), L"/tmp/");
}

// A TMPDIR whose name is not UTF-8 (unpacked from a Shift_JIS archive, say) is used as it is.
TEST(TempFiles, ATmpdirThatIsNotUtf8IsTakenByteForByte) {
  ScratchFolder scratch;
  const std::filesystem::path folder = scratch / "tmp\x83\x65";
  std::filesystem::create_directory(folder);
  testing_support::ScopedEnv tmpdir("TMPDIR", folder.string());
  std::wstring made;
  ASSERT_NE(CreateTempDirectory(GetTempPath(), L"pem", made), 0u) << GetLastError();
  std::string native;
  // NativePath turns the wide result back into the native bytes, which must match the folder's
  // non-UTF-8 name exactly.
  ASSERT_TRUE(NativePath(made, native));
  EXPECT_EQ(std::filesystem::path(native).parent_path(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(native));
}

TEST(Process, ModuleFileNameIsThisProgram) {
  const std::wstring path = GetModuleFileName();
  EXPECT_EQ(path.front(), L'/');
  // The path must be absolute and name this test binary; only its length is printed on failure.
  EXPECT_TRUE(path.ends_with(L"/platform_files_test")) << path.size();
}

TEST(Time, LocalTimeAgreesWithTheRuntime) {
  SYSTEMTIME now {};
  GetLocalTime(&now);
  const std::time_t t = std::time(nullptr);
  std::tm local {};
  localtime_r(&t, &local);
  // SYSTEMTIME counts years in full and months from 1, while std::tm counts years from 1900 and
  // months from 0.
  EXPECT_EQ(now.wYear, local.tm_year + 1900);
  EXPECT_EQ(now.wMonth, local.tm_mon + 1);
  EXPECT_LT(now.wMilliseconds, 1000);
  const DWORD before = GetTickCount();
  usleep(20000);
  // Casting the difference to DWORD keeps the elapsed time right even if the tick counter wraps;
  // 15 ms is accepted for a 20 ms sleep to leave room for tick granularity.
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 15u);
}

}  // namespace
