// The INI text model over any text: parse, look up, write and rebuild.
#include "Common/IniMgr.h"
#include "platform/text/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring text = platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  CIniMgr model;
  model.SetText(text);
  model.GetString(L"common", L"master_url", nullptr);
  model.GetInt(L"proxy", L"port");
  if (model.WriteString(L"proxy", L"passwd", L"p=w") != 1) std::abort();
  if (model.GetString(L"proxy", L"passwd", nullptr) != L"p=w") std::abort();
  // The rebuilt text parses back into the same value.
  CIniMgr reread;
  reread.SetText(model.GetText());
  if (reread.GetString(L"proxy", L"passwd", nullptr) != L"p=w") std::abort();
  return 0;
}
