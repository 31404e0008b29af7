// The general formats an image travels in between this file and the rest of a toolchain:
// what export writes and import reads.
#pragma once

namespace vexmora {

enum class ImageFormat { kSrec, kIhex, kBinary };

}  // namespace vexmora
