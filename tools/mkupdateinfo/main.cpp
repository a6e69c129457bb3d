// mkupdateinfo [--product CODE] OUT FILE...
//
// Writes the update information ("tvk.ui") that lists each FILE by its name, size and CRC-32, so
// that the program can check a download against it. Nothing is written when any FILE cannot be
// listed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "maker/D4ODEZ/file_crc.h"
#include "maker/D4ODEZ/update_info.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kDefaultProduct = "QVS";

struct Options {
  std::string product = kDefaultProduct;
  std::string out;
  std::vector<std::string> files;
};

int Usage() {
  std::fprintf(stderr,
               "usage: mkupdateinfo [--product CODE] OUT FILE...\n"
               "  writes the update information OUT listing each FILE's name, size and CRC-32\n"
               "  (product code %s unless --product names another)\n",
               kDefaultProduct);
  return 2;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--product" && i + 1 < argc) {
      options.product = argv[++i];
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2) return false;
  options.out = positional.front();
  options.files.assign(positional.begin() + 1, positional.end());
  return true;
}

// Why a file could not be read or written, in words; errno as the file layer leaves it, which
// refuses a folder with EISDIR and a FIFO, device or socket with EINVAL.
const char* Cause(int error) {
  return error == EISDIR || error == EINVAL ? "not a regular file" : std::strerror(error);
}

// Reads every file into an entry; prints the reason and returns false on the first failure.
bool ListFiles(const std::vector<std::string>& files, std::vector<tvkui::FileEntry>& entries) {
  // Folded as the program folds them, since it matches names without regard to case.
  std::set<std::wstring> names;
  for (const std::string& path : files) {
    tvkui::FileEntry entry;
    entry.name = std::filesystem::path(path).filename().string();
    if (!tvkui::IsValidName(entry.name)) {
      std::fprintf(stderr, "mkupdateinfo: %s: not a usable file name\n", path.c_str());
      return false;
    }
    // The list is UTF-8 text: another name would come out as other characters.
    if (!platform::IsUtf8(entry.name)) {
      std::fprintf(stderr,
                   "mkupdateinfo: %s: the file name is not UTF-8, which the list cannot hold\n",
                   path.c_str());
      return false;
    }
    if (!names.insert(platform::FoldCase(platform::FromUtf8(entry.name))).second) {
      std::fprintf(stderr, "mkupdateinfo: %s: a file of that name is already listed\n",
                   path.c_str());
      return false;
    }
    const auto crc = tvkui::ComputeFileCrc(path.c_str());
    if (!crc) {
      std::fprintf(stderr, "mkupdateinfo: %s: cannot read the file: %s\n", path.c_str(),
                   Cause(errno));
      return false;
    }
    if (crc->size > UINT32_MAX) {
      std::fprintf(stderr, "mkupdateinfo: %s: larger than 4 GiB, which the format cannot hold\n",
                   path.c_str());
      return false;
    }
    entry.size = static_cast<std::uint32_t>(crc->size);
    entry.crc = crc->crc;
    entries.push_back(std::move(entry));
  }
  return true;
}

// Writes text to a temporary file beside out and renames it over out, so that a reader never sees
// half a file and a failure leaves the old one in place. A symbolic link is written through; a
// folder, FIFO or device in out's place is refused and left alone.
bool WriteAtomically(const std::string& out, const std::string& text) {
  const std::span bytes(reinterpret_cast<const BYTE*>(text.data()), text.size());
  if (platform::WriteFileAtomically(out, bytes, 0644)) return true;
  std::fprintf(stderr, "mkupdateinfo: %s: cannot write: %s\n", out.c_str(), Cause(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) return Usage();
  if (!tvkui::IsValidProduct(options.product)) {
    std::fprintf(stderr, "mkupdateinfo: %s: not a product code (letters, digits, - and _)\n",
                 options.product.c_str());
    return 2;
  }

  tvkui::UpdateInfo info;
  info.product = options.product;
  // The program reads no more than this; a longer list would be taken for a shorter one.
  if (options.files.size() > tvkui::kMaxRecords) {
    std::fprintf(stderr, "mkupdateinfo: more than %zu files, which the program does not read\n",
                 tvkui::kMaxRecords);
    return 1;
  }
  if (!ListFiles(options.files, info.files)) return 1;
  const std::string text = tvkui::Format(info);
  if (text.size() > tvkui::kMaxFileBytes) {
    std::fprintf(stderr, "mkupdateinfo: the list would be larger than %zu bytes, which the program "
                 "does not read\n", tvkui::kMaxFileBytes);
    return 1;
  }
  return WriteAtomically(options.out, text) ? 0 : 1;
}
