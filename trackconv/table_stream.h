#pragma once
// The instrument table read as a stream of bytes through a buffer of fixed size, so memory
// stays the same whatever the table's length. A Ctrl+Z byte ends the text.

#include <array>
#include <cstdint>

#include "trackconv/files.h"

namespace trackconv {

class TableStream {
 public:
  static constexpr int kEnd = -1;
  static constexpr std::uint8_t kCtrlZ = 0x1A;

  explicit TableStream(ByteSource& source) : source_(source) {}

  /// The next byte, or kEnd at the physical end or at a Ctrl+Z.
  int Peek() {
    if (position_ == length_ && !ended_) Refill();
    return position_ < length_ ? buffer_[position_] : kEnd;
  }
  void Advance() { ++position_; }
  bool AtEnd() { return Peek() == kEnd; }

  /// The bytes already buffered from the current one on (at least one after a Peek that did
  /// not give kEnd), for loops that take a run of bytes at once.
  const std::uint8_t* Buffered() const { return buffer_.data() + position_; }
  std::size_t BufferedCount() const { return length_ - position_; }
  void Advance(std::size_t count) { position_ += count; }

 private:
  void Refill();

  ByteSource& source_;
  std::array<std::uint8_t, 64 * 1024> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool ended_ = false;
};

}  // namespace trackconv
