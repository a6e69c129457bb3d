// Test helper: writes its arguments after the first, each ended by a newline, to the file named by
// the first, through a temporary file so that the result appears whole.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  const std::string temp = out + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return 1;
  for (int i = 2; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fclose(f);
  return std::rename(temp.c_str(), out.c_str()) == 0 ? 0 : 1;
}
