// logread: prints the lines of an enciphered debug log, or makes a key file for one.
//
//   logread [--wrap-key HEX] KEYFILE LOGFILE...
//   logread keygen [--wrap-key HEX] [--cipher N] --identity HEX --key-number N OUTFILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/LogFileFormat.h"
#include "platform/error/error_text.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/random/random.h"
#include "platform/text/text.h"
#include "tools/logread/log_reader.h"

namespace {

constexpr char kUsage[] =
    "usage: logread [--wrap-key HEX] KEYFILE LOGFILE...\n"
    "       logread keygen [--wrap-key HEX] [--cipher N] --identity HEX --key-number N OUTFILE\n"
    "HEX is 32 hexadecimal digits (16 bytes). The wrapping key defaults to the log's default.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "logread: %s\n", message.c_str());
  return 1;
}

struct Options {
  XteaKey wrapKey = kXteaDefaultKeyInitial;
  std::optional<LogIdentity> identity;
  long keyNumber = -1;
  long cipher = kLogCipherAes256;
  std::vector<std::string> files;
};

bool ParseNumber(const char* text, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 0);
  return errno == 0 && end != text && *end == '\0';
}

// Reads the options; false with `error` set on a bad one.
bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--wrap-key" && hasValue) {
      const auto key = logread::ParseHex16(argv[++i]);
      if (!key) return error = "--wrap-key needs 32 hexadecimal digits", false;
      options.wrapKey = *key;
    } else if (arg == "--identity" && hasValue) {
      options.identity = logread::ParseHex16(argv[++i]);
      if (!options.identity) return error = "--identity needs 32 hexadecimal digits", false;
    } else if (arg == "--key-number" && hasValue) {
      if (!ParseNumber(argv[++i], options.keyNumber) || options.keyNumber < 1 ||
          options.keyNumber > 0xFFFF) {
        return error = "--key-number needs a number from 1 to 65535", false;
      }
    } else if (arg == "--cipher" && hasValue) {
      if (!ParseNumber(argv[++i], options.cipher) || options.cipher < -128 ||
          options.cipher > 127) {
        return error = "--cipher needs a number from -128 to 127", false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return error = "unknown option " + arg, false;
    } else {
      options.files.push_back(arg);
    }
  }
  return true;
}

int MakeKey(const Options& options) {
  if (!options.identity || options.keyNumber < 0 || options.files.size() != 1) {
    return Fail(std::string("keygen needs --identity, --key-number and one OUTFILE\n") + kUsage);
  }
  std::array<BYTE, 16> key{};
  if (!platform::GenRandom(key)) return Fail("no random bytes from the system");
  const auto bytes =
      logread::MakeKeyFile(*options.identity, static_cast<int>(options.cipher),
                           static_cast<WORD>(options.keyNumber), key, options.wrapKey);
  platform::SecureZeroMemory(key);
  const std::string& path = options.files.front();
  const std::wstring widePath = platform::FromNativePath(path);
  // A new file for its owner alone: an existing one is never overwritten.
  platform::File file = platform::File::Open(widePath, platform::GENERIC_WRITE, 0,
                                             platform::CREATE_NEW, 0600);
  if (!file) {
    return Fail(path + ": cannot create: " + platform::FileErrorText(path, GetLastError()));
  }
  if (!file.Write(bytes) || !file.Flush()) {
    const DWORD error = GetLastError();
    file.Close();
    platform::DeleteFile(widePath);
    return Fail(path + ": cannot write: " + platform::ErrorText(error));
  }
  return 0;
}

// Prints a log's lines as they come and names its bad records on standard error, a run of
// neighbours at a time, after the lines (or earlier, should a file hold very many runs).
class LogPrinter : public logread::LogVisitor {
 public:
  explicit LogPrinter(std::string file) : file_(std::move(file)) {}
  LogPrinter(const LogPrinter&) = delete;
  LogPrinter& operator=(const LogPrinter&) = delete;

  void Line(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  void BadRecord(std::size_t index) override {
    if (!runs_.empty() && runs_.back().to + 1 == index) {
      runs_.back().to = index;
      return;
    }
    if (runs_.size() == kHeldRuns) ReportRuns();
    runs_.push_back({index, index});
  }
  // Names the runs of bad records so far.
  void ReportRuns() {
    std::fflush(stdout);
    for (const BadRun& run : runs_) Fail(file_ + ": " + Describe(run));
    runs_.clear();
  }

 private:
  static constexpr std::size_t kHeldRuns = 4096;
  struct BadRun {
    std::size_t from;
    std::size_t to;
  };
  static std::string Describe(const BadRun& run) {
    if (run.from == run.to) {
      return "record " + std::to_string(run.from) + " (at byte " +
             std::to_string(logread::RecordOffset(run.from)) +
             ") does not decipher (wrong key or damaged); its text is missing";
    }
    return "records " + std::to_string(run.from) + " to " + std::to_string(run.to) + " (bytes " +
           std::to_string(logread::RecordOffset(run.from)) + " to " +
           std::to_string(logread::RecordOffset(run.to + 1) - 1) +
           ") do not decipher (wrong key or damaged); their text is missing";
  }

  std::string file_;
  std::vector<BadRun> runs_;
};

// Prints one log; 0, or 1 when it cannot be read whole.
int PrintLog(const std::string& file, const logread::KeyFile& key) {
  LogPrinter printer(file);
  std::string error;
  const auto summary = logread::ReadLog(file, key, printer, error);
  printer.ReportRuns();
  if (!summary) return Fail(file + ": " + error);
  if (summary->trailingBytes != 0) {
    Fail(file + ": ends inside record " + std::to_string(summary->records) + " (" +
         std::to_string(summary->trailingBytes) + " of its 64 bytes)");
  }
  return summary->Complete() ? 0 : 1;
}

int PrintLogs(const Options& options) {
  if (options.files.size() < 2) return Fail(std::string("need a key file and a log file\n") + kUsage);
  std::string error;
  const auto key = logread::ReadKeyFile(options.files.front(), options.wrapKey, error);
  if (!key) return Fail(options.files.front() + ": " + error);
  int status = 0;
  for (std::size_t i = 1; i < options.files.size(); ++i) {
    if (PrintLog(options.files[i], *key) != 0) status = 1;
  }
  return status;
}

// Reading takes little memory, whatever the file's size; an address-space limit can leave even
// less. Then the program says so and ends, without an exception: there may be no memory left to
// make one.
[[noreturn]] void OutOfMemory() {
  std::fflush(stdout);
  std::fputs("logread: out of memory\n", stderr);
  std::_Exit(1);
}

int Run(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const bool keygen = std::strcmp(argv[1], "keygen") == 0;
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, keygen ? 2 : 1, options, error)) {
    return Fail(error + "\n" + kUsage);
  }
  return keygen ? MakeKey(options) : PrintLogs(options);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  return Run(argc, argv);
}
