// ExtractCabSingleFile over any file, with the capacities its two callers use.
#include <cstdint>
#include <vector>

#include "Common/CabExtract.h"
#include "fuzz/signcheck_common/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const wchar_t* path = fuzzfile::Write(data, size);
  std::uint8_t line[257] = {};
  std::uint32_t capacity = 256;
  ExtractCabSingleFile(path, line, &capacity);
  std::vector<std::uint8_t> whole(size + 1);
  std::uint32_t whole_capacity = static_cast<std::uint32_t>(size);
  ExtractCabSingleFile(path, whole.data(), &whole_capacity);
  return 0;
}
