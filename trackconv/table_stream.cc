/*
 * Loads the next bytes once Peek has used up the buffer, and notes where the text ends.
 */
#include "trackconv/table_stream.h"

#include <cstring>

namespace trackconv {

void TableStream::Refill() {
  position_ = 0;
  length_ = source_.ReadSome(buffer_);
  if (length_ == 0) {
    ended_ = true;
    return;
  }
  // Nothing after a Ctrl+Z is read.
  if (const void* stop = std::memchr(buffer_.data(), kCtrlZ, length_)) {
    // A Ctrl+Z at the buffer's start leaves length_ at 0, so Peek gives kEnd at once.
    length_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - buffer_.data());
    ended_ = true;
  }
}

}  // namespace trackconv
