// The program's own code reaches the OS only through platform/ or the C++ standard library, so
// none of its folders includes a POSIX header. maker/ stands for the maker's separate libraries
// and keeps its own.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 4> kProgramFolders = {"Common", "downloader", "signcheck",
                                                        "tools"};

constexpr std::array<std::string_view, 7> kPosixFolders = {"sys/",   "arpa/", "netinet/", "net/",
                                                           "linux/", "bits/", "asm/"};

constexpr std::array<std::string_view, 26> kPosixHeaders = {
    "unistd.h",    "fcntl.h",  "netdb.h",   "dlfcn.h",  "pthread.h", "dirent.h",  "poll.h",
    "signal.h",    "spawn.h",  "pwd.h",     "grp.h",    "termios.h", "strings.h", "sched.h",
    "semaphore.h", "syslog.h", "ifaddrs.h", "libgen.h", "glob.h",    "fnmatch.h", "utime.h",
    "wordexp.h",   "aio.h",    "mqueue.h",  "iconv.h",  "langinfo.h"};

bool IsPosixHeader(std::string_view header) {
  for (std::string_view folder : kPosixFolders) {
    if (header.starts_with(folder)) return true;
  }
  for (std::string_view name : kPosixHeaders) {
    if (header == name) return true;
  }
  return false;
}

bool IsSource(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".h.in");
}

struct HeaderCase {
  std::string_view header;
  bool posix;
};

// A matcher that let everything through would pass the scan below vacuously.
TEST(PlatformSeam, PosixHeadersAreToldFromStandardOnes) {
  const HeaderCase cases[] = {
      {"sys/stat.h", true},      {"arpa/inet.h", true},         {"unistd.h", true},
      {"strings.h", true},       {"string.h", false},           {"cstdio", false},
      {"openssl/x509.h", false}, {"platform/net/net.h", false}, {"platform/sys/sys.h", false}};
  for (const HeaderCase& c : cases) EXPECT_EQ(IsPosixHeader(c.header), c.posix) << c.header;
}

// POSIX calls that glibc also declares in standard headers, so that no include gives them away.
const std::regex kPosixCall(
    R"((^|\W)(fseeko|ftello|fileno|fdopen|popen|pclose|mkstemp|mkdtemp|setenv|unsetenv|)"
    R"(realpath|localtime_r|gmtime_r|strerror_r)\s*\()");

TEST(PlatformSeam, PosixCallsInStandardHeadersAreFound) {
  EXPECT_TRUE(std::regex_search("  if (fseeko(file, 0, SEEK_END) != 0)", kPosixCall));
  EXPECT_TRUE(std::regex_search("return ftello(f);", kPosixCall));
  EXPECT_FALSE(std::regex_search("platform::SeekStream(file, 0, SEEK_END)", kPosixCall));
  EXPECT_TRUE(std::regex_search("::fseeko(stream, offset, origin)", kPosixCall));
  EXPECT_FALSE(std::regex_search("my_fseeko(file)", kPosixCall));
}

TEST(PlatformSeam, TheProgramUsesNoPosixInterface) {
  const fs::path root = DL_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  int scanned = 0;
  for (const char* folder : kProgramFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      ++scanned;
      const std::string where = entry.path().lexically_relative(root).string();
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch match;
        if (std::regex_search(line, match, include) && IsPosixHeader(match[1].str())) {
          ADD_FAILURE() << where << ":" << number << " includes <" << match[1]
                        << ">; go through platform/";
        }
        if (std::regex_search(line, match, kPosixCall)) {
          ADD_FAILURE() << where << ":" << number << " calls " << match[2]
                        << "; go through platform/";
        }
      }
    }
  }
  EXPECT_GT(scanned, 50) << "the source folders were not found below " << root;
}

}  // namespace
