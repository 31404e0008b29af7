// The general image formats as export and import name them: by --format, or by a file's
// extension.
#pragma once

#include <optional>
#include <string_view>

namespace vexmora::cli {

enum class ImageKind { kSrec, kIhex, kBinary };

// "srec", "ihex", "bin".
std::string_view NameOf(ImageKind kind);
std::optional<ImageKind> KindOfName(std::string_view name);
// By the extension, in either case: .srec .s19 .s28 .s37 .mot; .hex .ihex; .bin.
std::optional<ImageKind> KindOfPath(std::string_view path);

}  // namespace vexmora::cli
