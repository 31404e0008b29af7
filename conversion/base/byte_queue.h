// Bytes in first-in first-out order in one block that grows as needed: written at the back,
// read and dropped at the front, what is held moved to the start before the block grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace vexmora {

class ByteQueue {
 public:
  // Room for `size` bytes at the back, written before the next call.
  std::uint8_t* Reserve(std::size_t size) {
    if (capacity_ - end_ < size) MakeRoom(size);
    return data_.get() + end_;
  }
  // The next `size` bytes reserved are held.
  void Advance(std::size_t size) noexcept { end_ += size; }
  // The last `size` bytes held are taken back.
  void Unadvance(std::size_t size) noexcept { end_ -= size; }
  const std::uint8_t* data() const noexcept { return data_.get() + begin_; }
  void Drop(std::size_t size) noexcept {
    begin_ += size;
    if (begin_ == end_) begin_ = end_ = 0;
  }

 private:
  void MakeRoom(std::size_t size) {
    const std::size_t held = end_ - begin_;
    if (capacity_ - held < size) {
      std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
      while (capacity - held < size) capacity *= 2;
      std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity]);
      if (held > 0) std::memcpy(data.get(), data_.get() + begin_, held);
      data_ = std::move(data);
      capacity_ = capacity;
    } else if (held > 0) {
      std::memmove(data_.get(), data_.get() + begin_, held);
    }
    begin_ = 0;
    end_ = held;
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace vexmora
