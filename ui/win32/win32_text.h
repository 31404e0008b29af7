// Text for the system's wide calls: shown text is converted leniently, nothing dropped.
#pragma once

#include <string>
#include <string_view>

#include "conversion/base/utf.h"

namespace vexmora::ui::win32 {

inline std::wstring Wide(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16Lenient(text);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace vexmora::ui::win32
