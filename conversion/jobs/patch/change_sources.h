// Where the changes' new bytes come from: given whole, or a file read through a window as
// the patch reaches its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/io/file_io.h"
#include "conversion/jobs/patch.h"

namespace vexmora::patch_internal {

// In place of a change's index: no change gives these bytes.
inline constexpr std::size_t kNoChange = ~std::size_t{0};

[[noreturn]] void ThrowChanged(const std::string& path);

// Where a change's new bytes are: given, or in a file that held `size` bytes when the
// patch began.
struct Source {
  std::string_view given;
  std::string path;  // empty for bytes given
  std::uint64_t size = 0;
};

// One per change, in the order given; each file is opened once to learn its size.
std::vector<Source> SourcesOf(const std::vector<PatchChange>& changes);

// The bytes of the changes at any offset: a file's through a window into it that moves on
// as the offsets asked for grow, so a change of any size takes a window's memory.
class SourceReader {
 public:
  SourceReader(const std::vector<Source>& sources, std::size_t window) : sources_(sources), capacity_(window) {}

  // `size` bytes, at most half a window, of source `source` from `offset`, inside the size
  // it had; they stay valid until the next call.
  const char* At(std::size_t source, std::uint64_t offset, std::size_t size) {
    const Source& from = sources_[source];
    if (from.path.empty()) return from.given.data() + offset;
    Window& window = WindowOf(source);
    if (offset < window.base || offset + size > window.base + window.length) Move(window, from, offset, size);
    return window.data.get() + (offset - window.base);
  }

  // What is asked for from `offset` on stays in the window while it fits, so a record's
  // bytes can be asked for again once they were compared.
  void Keep(std::size_t source, std::uint64_t offset) {
    if (!sources_[source].path.empty()) WindowOf(source).keep = offset;
  }

  // Done with a source for now: its file, as large as it was, is closed.
  void Close(std::size_t source);
  void CloseAll();

 private:
  struct Window {
    std::size_t source = 0;
    std::unique_ptr<InputFile> file;
    std::unique_ptr<char[]> data;
    std::uint64_t base = 0;  // the file offset of data[0]
    std::size_t length = 0;
    std::uint64_t position = 0;  // where the file reads next
    std::uint64_t keep = 0;
    std::uint64_t used = 0;
  };

  void CheckSize(const Window& window) const;
  Window& WindowOf(std::size_t source);
  void Move(Window& window, const Source& from, std::uint64_t offset, std::size_t size);

  const std::vector<Source>& sources_;
  std::size_t capacity_;
  std::vector<Window> windows_;
  std::uint64_t clock_ = 0;
};

}  // namespace vexmora::patch_internal
