// sigcheck: runs the signature checker on files, for deployers.
//   sigcheck FILE                        verify FILE's Authenticode signature
//   sigcheck --hash-file DIGESTFILE FILE verify DIGESTFILE's signature and FILE against its line
//   sigcheck --hash TYPE FILE            print FILE's digest (TYPE 2 SHA-256, 3 HAS-160,
//                                        5 SHA-384, 6 SHA-512)
// Prints the result code in hex with a short name; exits 0 only on success.
#include <charconv>
#include <cstdio>
#include <system_error>
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "signcheck/sigfile.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fputs(
      "usage: sigcheck FILE\n"
      "       sigcheck --hash-file DIGESTFILE FILE\n"
      "       sigcheck --hash TYPE FILE   (TYPE: 2 SHA-256, 3 HAS-160, 5 SHA-384, 6 SHA-512)\n",
      stderr);
  return kExitUsage;
}

int Report(sigfile_result rc) {
  std::printf("0x%08X %s\n", rc, sigfile_result_name(rc));
  return rc == SIGFILE_OK ? 0 : kExitFailure;
}

// A file named on the command line, byte for byte.
std::wstring Wide(const char* text) { return platform::FromNativePath(text); }

// A decimal int and nothing else: a value that does not fit is refused rather than cut short.
bool ParseHashType(std::string_view text, int* out) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *out);
  return error == std::errc() && stop == end;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view first = argv[1];
  if (first == "-h" || first == "--help") {
    Usage();
    return 0;
  }
  sigfile_result rc = sigfile_init();
  if (rc != SIGFILE_OK) return Report(rc);

  if (first == "--hash" && argc == 4) {
    int type = 0;
    if (!ParseHashType(argv[2], &type)) return Usage();
    char hex[257] = {};
    rc = sigfile_file_hash_hex(Wide(argv[3]).c_str(), type, sizeof hex, hex);
    if (rc == SIGFILE_OK) std::printf("%s\n", hex);
  } else if (first == "--hash-file" && argc == 4) {
    rc = sigfile_verify_with_hash_file(Wide(argv[3]).c_str(), Wide(argv[2]).c_str());
  } else if (argc == 2 && first.rfind("--", 0) != 0) {
    rc = sigfile_verify(Wide(argv[1]).c_str());
  } else {
    return Usage();
  }
  sigfile_thread_cleanup();
  return Report(rc);
}
