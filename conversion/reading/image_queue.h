// Image bytes read and not yet taken: stretches of following addresses, each of one part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "conversion/base/byte_queue.h"

namespace vexmora {

class ImageQueue {
 public:
  struct Stretch {
    std::uint64_t address = 0;
    std::size_t size = 0;
    unsigned part = 0;
  };

  // Room for `size` bytes at `address`, to be written before the next call.
  std::uint8_t* Add(std::uint64_t address, std::size_t size, unsigned part) {
    std::uint8_t* out = bytes_.Reserve(size);
    bytes_.Advance(size);
    held_ += size;
    if (!stretches_.empty() && stretches_.back().part == part &&
        stretches_.back().address + stretches_.back().size == address) {
      stretches_.back().size += size;
    } else {
      stretches_.push_back({address, size, part});
    }
    return out;
  }
  // The last `size` bytes added are taken back.
  void TakeBack(std::size_t size) noexcept {
    bytes_.Unadvance(size);
    held_ -= size;
    if ((stretches_.back().size -= size) == 0) stretches_.pop_back();
  }
  bool empty() const noexcept { return stretches_.empty(); }
  // The bytes held.
  std::size_t size() const noexcept { return held_; }
  const Stretch& front() const noexcept { return stretches_.front(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  void Drop(std::size_t size) noexcept {
    bytes_.Drop(size);
    held_ -= size;
    Stretch& front = stretches_.front();
    front.address += size;
    if ((front.size -= size) == 0) stretches_.pop_front();
  }
  void Clear() noexcept {
    while (!empty()) Drop(front().size);
  }

 private:
  ByteQueue bytes_;
  std::deque<Stretch> stretches_;
  std::size_t held_ = 0;
};

}  // namespace vexmora
