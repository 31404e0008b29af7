#include "conversion/jobs/patch/change_sources.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "conversion/base/error.h"

namespace vexmora::patch_internal {
namespace {

// Files of changes one reading keeps open at once.
constexpr std::size_t kOpenSources = 4;

}  // namespace

void ThrowChanged(const std::string& path) { throw FileError("it changed while the patch read it", path); }

std::vector<Source> SourcesOf(const std::vector<PatchChange>& changes) {
  std::vector<Source> sources(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PatchChange& change = changes[i];
    Source& source = sources[i];
    if (change.file.empty()) {
      source.given = change.bytes;
      source.size = change.bytes.size();
    } else {
      source.path = change.file;
      source.size = InputFile(change.file).Size();
    }
  }
  return sources;
}

void SourceReader::Close(std::size_t source) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->source != source) continue;
    CheckSize(*it);
    windows_.erase(it);
    return;
  }
}

void SourceReader::CloseAll() {
  while (!windows_.empty()) Close(windows_.back().source);
}

void SourceReader::CheckSize(const Window& window) const {
  const Source& from = sources_[window.source];
  if (window.file->Size() != from.size) ThrowChanged(from.path);
}

SourceReader::Window& SourceReader::WindowOf(std::size_t source) {
  ++clock_;
  for (Window& window : windows_) {
    if (window.source == source) {
      window.used = clock_;
      return window;
    }
  }
  if (windows_.size() == kOpenSources) {
    Close(std::min_element(windows_.begin(), windows_.end(), [](const Window& x, const Window& y) {
            return x.used < y.used;
          })->source);
  }
  Window window;
  window.source = source;
  window.file = std::make_unique<InputFile>(sources_[source].path);
  CheckSize(window);
  window.data.reset(new char[capacity_]);
  window.used = clock_;
  windows_.push_back(std::move(window));
  return windows_.back();
}

void SourceReader::Move(Window& window, const Source& from, std::uint64_t offset, std::size_t size) {
  std::uint64_t start = offset;
  if (window.keep < offset && window.keep >= window.base && offset + size - window.keep <= capacity_) {
    start = window.keep;
  }
  const std::uint64_t end = window.base + window.length;
  if (start >= window.base && start <= end) {
    const auto kept = static_cast<std::size_t>(end - start);
    std::memmove(window.data.get(), window.data.get() + (start - window.base), kept);
    window.length = kept;
  } else {
    window.length = 0;
  }
  window.base = start;
  const std::uint64_t next = window.base + window.length;
  if (window.position != next) {
    window.file->Seek(next);
    window.position = next;
  }
  const auto want = static_cast<std::size_t>(
      std::min<std::uint64_t>(capacity_ - window.length, from.size > next ? from.size - next : 0));
  const std::size_t got = window.file->Read(window.data.get() + window.length, want);
  window.position += got;
  window.length += got;
  // Shorter than it was: it changed.
  if (offset + size > window.base + window.length) ThrowChanged(from.path);
}

}  // namespace vexmora::patch_internal
