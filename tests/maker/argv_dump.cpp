// Test helper: writes its arguments, each ended by a newline, to the file that ARGV_DUMP_OUT
// names, through a temporary file so that the result appears whole.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGV_DUMP_OUT");
  if (out == nullptr) return 2;
  const std::string temp = std::string(out) + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 1;
}
