#include "conversion/reading/flash_input.h"

namespace vexmora {

std::unique_ptr<char[]> ReadHeaderBlock(InputFile& flash) {
  auto header = std::make_unique<char[]>(kHeaderSize);
  flash.ReadExact(header.get(), kHeaderSize);
  return header;
}

FlashInput::FlashInput(const std::string& path)
    : file(path), size(file.Size()), header(ReadHeaderBlock(file)) {}

}  // namespace vexmora
