// The update information parser on arbitrary bytes: it never crashes, and whatever it accepts is
// written back by the formatter into text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "maker/D4ODEZ/update_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto info = tvkui::Parse(text);
  if (!info) return 0;
  if (tvkui::Parse(tvkui::Format(*info)) != info) std::abort();
  return 0;
}
