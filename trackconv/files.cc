#include "trackconv/files.h"

#include <algorithm>

namespace trackconv {

std::size_t MemorySource::ReadSome(std::span<std::uint8_t> into) {
  const std::size_t count = std::min(into.size(), rest_.size());
  std::copy_n(rest_.begin(), count, into.begin());
  rest_ = rest_.subspan(count);
  return count;
}

std::size_t RecordReader::Read(std::span<std::uint8_t> record) {
  std::size_t filled = 0;
  while (filled < record.size()) {
    if (position_ == length_) {
      if (ended_ || unread_ == 0) break;
      position_ = 0;
      length_ = source_.ReadSome(std::span(buffer_).first(std::min(buffer_.size(), unread_)));
      unread_ -= length_;
      if (length_ == 0) {
        ended_ = true;  // nothing is read after the end, even from a source that goes on
        break;
      }
    }
    const std::size_t count = std::min(record.size() - filled, length_ - position_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(position_), count,
                record.begin() + static_cast<std::ptrdiff_t>(filled));
    position_ += count;
    filled += count;
  }
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(filled), record.end(), 0);
  return filled;
}

}  // namespace trackconv
