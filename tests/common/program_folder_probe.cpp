// Prints the folder the program takes for its own, as the file system names it, and whether the
// configuration file beside it is found there.
#include "Common/PathHelpers.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <cstdio>
#include <string>

int main() {
  wchar_t folder[MAX_PATH + 1] = {};
  GetProgramDirectory(folder);
  std::string native;
  if (folder[0] == L'\0' || !platform::ToNativePath(folder, native)) {
    std::printf("no folder (error %u)\n", GetLastError());
    return 1;
  }
  wchar_t config[MAX_PATH] = {};
  const bool found = JoinPath(config, folder, L"downloader.cfg") && platform::PathExists(config);
  std::printf("%s\n%s\n", native.c_str(), found ? "found" : "missing");
  return 0;
}
