// The deployer's tool, run as a program.
#include "ini_file_peer.h"
#include "support/scratch/fifo.h"
#include "support/scratch/file_mode.h"
#include "support/scratch/scratch.h"
#include "support/scratch/small_disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::kNobody;
using testing_support::ReadFile;
using testing_support::ScratchFolder;

struct Result {
  int exit_code;
  std::string out;
  std::string err;
};

class CfgTool : public testing::Test {
 protected:
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), DL_BINARY_DIR "/tools/cfgtool/cfgtool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = scratch_ / "stdout", err = scratch_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "", "spawn failed"};
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }
  std::string Path(const std::string& name) { return (scratch_ / name).string(); }

  ScratchFolder scratch_;
};

constexpr const char* kIni =
    "; deployer settings\r\n"
    "[common]\r\n"
    "master_url=http://example.com/pkg.exe\r\n"
    "notice=\xE3\x82\xB5\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE7\xB5\x82\xE4\xBA\x86\r\n"
    "[proxy]\r\n"
    "use=0\r\n";

TEST_F(CfgTool, EncodeThenDecodeGivesTheTextBack) {
  scratch_.Write("in.ini", std::string("\xEF\xBB\xBF") + kIni);
  ASSERT_EQ(Run({"encode", Path("in.ini"), Path("downloader.cfg")}).exit_code, 0);
  const Result decoded = Run({"decode", Path("downloader.cfg")});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_EQ(decoded.out, kIni);  // the byte-order mark is not stored

  const Result value = Run({"get", Path("downloader.cfg"), "COMMON", "Notice"});
  EXPECT_EQ(value.exit_code, 0);
  EXPECT_EQ(value.out, "\xE3\x82\xB5\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88\xE7\xB5\x82\xE4\xBA\x86\n");
}

TEST_F(CfgTool, SetChangesOneValueAndKeepsTheOthers) {
  scratch_.Write("in.ini", kIni);
  ASSERT_EQ(Run({"encode", Path("in.ini"), Path("downloader.cfg")}).exit_code, 0);
  ASSERT_EQ(Run({"set", Path("downloader.cfg"), "proxy", "addr", "10.0.0.1"}).exit_code, 0);
  EXPECT_EQ(Run({"get", Path("downloader.cfg"), "proxy", "addr"}).out, "10.0.0.1\n");
  EXPECT_EQ(Run({"get", Path("downloader.cfg"), "common", "master_url"}).out,
            "http://example.com/pkg.exe\n");
  const Result missing = Run({"get", Path("downloader.cfg"), "proxy", "passwd"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "cfgtool: " + Path("downloader.cfg") + ": [proxy] passwd is not set\n");
  EXPECT_EQ(Run({"set", Path("downloader.cfg"), "proxy", "a=b", "x"}).exit_code, 2);
  EXPECT_EQ(Run({"set", Path("downloader.cfg"), "proxy", ";x", "x"}).exit_code, 2);
}

struct BadFile {
  const char* name;
  std::function<std::string(const std::string& good)> make;
  const char* message;
};

TEST_F(CfgTool, RefusesMissingTamperedTruncatedAndForeignFiles) {
  scratch_.Write("in.ini", kIni);
  ASSERT_EQ(Run({"encode", Path("in.ini"), Path("good.cfg")}).exit_code, 0);
  const std::string good = ReadFile(scratch_ / "good.cfg");
  const BadFile cases[] = {
      {"tampered_cipher", [](std::string s) { s[60] ^= 1; return s; },
       "damaged (its digest does not match its contents)"},
      {"tampered_digest", [](std::string s) { s[12] ^= 1; return s; },
       "damaged (its digest does not match its contents)"},
      {"truncated", [](const std::string& s) { return s.substr(0, s.size() - 1); },
       "truncated (its lengths run past the end of the file)"},
      {"header_only_part", [](const std::string& s) { return s.substr(0, 7); },
       "truncated (shorter than its header)"},
      {"foreign_ini", [](const std::string&) { return std::string(kIni); },
       "not a configuration file (unknown form)"},
      {"key_text", [](const std::string&) { return std::string("ABCDEFGH12345678"); },
       "a key-text file, not a configuration file"},
  };
  for (const BadFile& c : cases) {
    const std::string bad = c.make(good);
    scratch_.Write("bad.cfg", bad);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"decode", Path("bad.cfg")},
             {"get", Path("bad.cfg"), "common", "master_url"},
             {"set", Path("bad.cfg"), "proxy", "use", "1"}}) {
      const Result r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_EQ(r.err, "cfgtool: " + Path("bad.cfg") + ": " + c.message + "\n") << c.name;
    }
    EXPECT_EQ(ReadFile(scratch_ / "bad.cfg"), bad) << "nothing is written: " << c.name;
  }
  const Result missing = Run({"decode", Path("absent.cfg")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "cfgtool: " + Path("absent.cfg") + ": no such file\n");
  EXPECT_EQ(Run({"set", Path("absent.cfg"), "a", "b", "c"}).exit_code, 1);
  EXPECT_FALSE(fs::exists(scratch_ / "absent.cfg"));
}

// Files whose digest is right but which still cannot be read: damaged, unless what the blocks
// decipher to says that another key made them.
TEST_F(CfgTool, NamesTheCauseWhenTheDigestIsRight) {
  ini_peer::OpenSsl openssl;
  using ini_peer::Bytes;
  using ini_peer::OpenSsl;
  const Bytes seven(7, 'x');
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"no_cipher_text", ini_peer::FileOf(INI_FORM_SHA256, OpenSsl::Sha256({}), {}),
       "damaged (it holds no cipher text)"},
      {"partial_block", ini_peer::FileOf(INI_FORM_SHA256, OpenSsl::Sha256(seven), seven),
       "damaged (its cipher text is not a whole number of 16-byte blocks)"},
      {"bad_padding", ini_peer::BadlyPaddedFile("[common]\nuse=1\nnote=abcdefghijk\n"),
       "damaged (its cipher text is badly padded)"},
      {"another_key", ini_peer::OtherKeyFile("[common]\nmaster_url=http://example.com/a.exe\n"),
       "cannot be deciphered with this build's key (made with another key?)"},
  };
  for (const auto& c : cases) {
    scratch_.Write("bad.cfg", ini_peer::ToString(c.file));
    const Result r = Run({"decode", Path("bad.cfg")});
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "cfgtool: " + Path("bad.cfg") + ": " + c.message + "\n") << c.name;
  }
}

// Settings that the INI text would give back otherwise than asked: refused, nothing written.
TEST_F(CfgTool, SetRefusesWhatTheTextCannotGiveBack) {
  scratch_.Write("in.ini", kIni);
  ASSERT_EQ(Run({"encode", Path("in.ini"), Path("downloader.cfg")}).exit_code, 0);
  const std::string before = ReadFile(scratch_ / "downloader.cfg");
  const std::vector<std::vector<std::string>> refused = {
      {"proxy", "addr", " 10.0.0.1"},       {"proxy", "addr", "10.0.0.1\t"},
      {"proxy", "addr", "\"10.0.0.1\""},     {"proxy", "addr", "10.0.0.1\""},
      {"proxy", "addr", "a\u3000"},         {"proxy", " addr", "x"},
      {"proxy", "addr ", "x"},              {" proxy", "addr", "x"},
      {"proxy ", "addr", "x"},              {"\"proxy\"", "addr", "x"},
      {"[proxy", "addr", "x"},              {"pro]xy", "addr", "x"},
      {"proxy", "a=b", "x"},                {"proxy", ";x", "x"},
      {"proxy", "[x", "x"},                 {"proxy", "addr", "two\nlines"},
      {"proxy", "addr", "\xE9t\xE9"},
  };
  for (const auto& args : refused) {
    const Result r = Run({"set", Path("downloader.cfg"), args[0], args[1], args[2]});
    const std::string shown = "[" + args[0] + "] " + args[1] + "=" + args[2];
    EXPECT_EQ(r.exit_code, 2) << shown;
    EXPECT_TRUE(r.err.starts_with("cfgtool: ")) << shown;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
  }
  EXPECT_EQ(ReadFile(scratch_ / "downloader.cfg"), before);

  // Inner blanks, quotes, "=" and ";" come back as they were given.
  const std::vector<std::vector<std::string>> kept = {
      {"proxy", "passwd", "p a\"s=s;"}, {"my section", "my key", "x  y"}, {"s\"q", "k\"q", ""}};
  for (const auto& args : kept) {
    ASSERT_EQ(Run({"set", Path("downloader.cfg"), args[0], args[1], args[2]}).exit_code, 0);
    EXPECT_EQ(Run({"get", Path("downloader.cfg"), args[0], args[1]}).out, args[2] + "\n");
  }
}

// The tool reads every file the program reads, and refuses what the program refuses.
TEST_F(CfgTool, ReadsFilesUpToTheLoadersLimit) {
  const std::string value(17 << 20, 'v');  // larger than any limit below the loader's
  const std::string ini = "[common]\r\nnote=" + value + "\r\n";
  ini_peer::OpenSsl openssl;
  scratch_.Write("large.cfg", ini_peer::ToString(ini_peer::PeerFile(ini)));
  const Result decoded = Run({"decode", Path("large.cfg")});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_TRUE(decoded.out == ini) << "the text came back changed";

  // One byte over the limit: refused unread by both.
  fs::resize_file(scratch_ / "large.cfg", kMaxIniFileSize + 1);
  CCryptoIniMgrSeed loaded;
  EXPECT_FALSE(loaded.LoadFile(platform::FromUtf8(Path("large.cfg"))));
  const Result refused = Run({"decode", Path("large.cfg")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "cfgtool: " + Path("large.cfg") +
                             ": too large (a configuration file holds at most 64 MiB)\n");
}

TEST_F(CfgTool, AFifoOrAFolderIsNotAConfigurationFile) {
  testing_support::FifoTrap fifo(scratch_ / "fifo.cfg");
  fs::create_directory(scratch_ / "folder.cfg");
  for (const char* name : {"fifo.cfg", "folder.cfg"}) {
    const Result r = Run({"decode", Path(name)});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_EQ(r.err, "cfgtool: " + Path(name) + ": not a regular file\n");
  }
  EXPECT_FALSE(fifo.Released()) << "cfgtool waited on the FIFO";
}

// A file name is bytes: one that is not UTF-8 names its own file and no other.
TEST_F(CfgTool, FileNamesAreTakenByteForByte) {
  scratch_.Write("in.ini", kIni);
  const std::string latin1 = Path("other\xFF.cfg");
  const std::string look_alike = Path("other\xEF\xBF\xBD.cfg");  // U+FFFD in its place
  ASSERT_EQ(Run({"encode", Path("in.ini"), look_alike}).exit_code, 0);
  ASSERT_EQ(Run({"encode", Path("in.ini"), latin1}).exit_code, 0);
  const std::string untouched = ReadFile(look_alike);
  ASSERT_EQ(Run({"set", latin1, "proxy", "addr", "10.0.0.1"}).exit_code, 0);
  EXPECT_EQ(Run({"get", latin1, "proxy", "addr"}).out, "10.0.0.1\n");
  EXPECT_EQ(ReadFile(look_alike), untouched);
  const Result missing = Run({"decode", Path("absent\xFF.cfg")});
  EXPECT_EQ(missing.err, "cfgtool: " + Path("absent\xFF.cfg") + ": no such file\n");
}

// When root saves a user's file, the user's program can still read it.
TEST_F(CfgTool, SetKeepsTheFilesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files to other users";
  scratch_.Write("in.ini", kIni);
  const std::string file = Path("downloader.cfg");
  ASSERT_EQ(Run({"encode", Path("in.ini"), file}).exit_code, 0);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(Run({"set", file, "proxy", "addr", "10.0.0.1"}).exit_code, 0);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A message names what failed and why, in words.
TEST_F(CfgTool, ALoopOfLinksIsNamedInWords) {
  scratch_.Write("in.ini", kIni);
  fs::create_symlink("loop-b", scratch_ / "loop-a");
  fs::create_symlink("loop-a", scratch_ / "loop-b");
  const std::string loop = Path("loop-a");
  const std::string cause = "a loop of symbolic links, or too many of them\n";
  const Result read = Run({"decode", loop});
  EXPECT_EQ(read.exit_code, 1);
  EXPECT_EQ(read.err, "cfgtool: " + loop + ": " + cause);
  const Result written = Run({"encode", Path("in.ini"), loop});
  EXPECT_EQ(written.exit_code, 1);
  EXPECT_EQ(written.err, "cfgtool: " + loop + ": cannot be written: " + cause);
}

TEST_F(CfgTool, AFullDiskKeepsTheOldFileAndSaysSo) {
  testing_support::SmallDisk disk(64 << 10);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a small file system";
  scratch_.Write("in.ini", kIni);
  const std::string file = disk / "downloader.cfg";
  ASSERT_EQ(Run({"encode", Path("in.ini"), file}).exit_code, 0);
  const std::string before = ReadFile(file);
  disk.Fill();
  const Result r = Run({"set", file, "proxy", "addr", "10.0.0.1"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cfgtool: " + file + ": cannot be written: the disk is full\n");
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(disk.Path()), fs::directory_iterator()), 2)
      << "no temporary file is left behind";
}

TEST_F(CfgTool, EncodeWritesNothingOnFailure) {
  EXPECT_EQ(Run({"encode", Path("absent.ini"), Path("out.cfg")}).exit_code, 1);
  scratch_.Write("latin1.ini", "[s]\nk=\xE9t\xE9\n");
  const Result latin1 = Run({"encode", Path("latin1.ini"), Path("out.cfg")});
  EXPECT_EQ(latin1.exit_code, 1);
  EXPECT_EQ(latin1.err, "cfgtool: " + Path("latin1.ini") + ": is not UTF-8 text\n");
  scratch_.Write("nul.ini", std::string("[s]\nk=v\0w\n", 10));
  EXPECT_EQ(Run({"encode", Path("nul.ini"), Path("out.cfg")}).exit_code, 1);
  EXPECT_FALSE(fs::exists(scratch_ / "out.cfg"));
  EXPECT_EQ(Run({"encode", Path("nul.ini")}).exit_code, 2);
  EXPECT_EQ(Run({"frobnicate"}).exit_code, 2);
}

}  // namespace
