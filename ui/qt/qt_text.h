// Text for Qt to show: a byte that is not UTF-8 becomes the character of its value, nothing dropped.
#pragma once

#include <string_view>

#include <QString>

#include "conversion/base/utf.h"

namespace vexmora::ui::qt {

inline QString ShownText(std::string_view text) { return QString::fromStdU16String(Utf8ToUtf16Lenient(text)); }

}  // namespace vexmora::ui::qt
