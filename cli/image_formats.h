// The general image formats as export and import name them: by --format, or by a file's
// extension.
#pragma once

#include <optional>
#include <string_view>

#include "conversion/format/image_format.h"

namespace vexmora::cli {


// "srec", "ihex", "bin".
std::string_view NameOf(ImageFormat format);
std::optional<ImageFormat> FormatOfName(std::string_view name);
// By the extension, in either case: .srec .s19 .s28 .s37 .mot; .hex .ihex; .bin.
std::optional<ImageFormat> FormatOfPath(std::string_view path);
// NAME.shx, in either case: a flash file, not an image.
bool IsFlashFileName(std::string_view path);

}  // namespace vexmora::cli
