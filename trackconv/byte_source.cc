/*
 * Hands out bytes from memory in order, and assembles records from buffered chunks that need not
 * match record boundaries.
 */
#include "trackconv/byte_source.h"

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
    if (ahead_.BufferedCount() == 0) {
      // With unread_ at 0 this fails without marking the source ended, so reading can resume after
      // AllowMore.
      if (!ahead_.Refill(unread_)) break;
      unread_ -= ahead_.BufferedCount();
    }
    const std::size_t count = std::min(record.size() - filled, ahead_.BufferedCount());
    std::copy_n(ahead_.Buffered(), count, record.begin() + static_cast<std::ptrdiff_t>(filled));
    ahead_.Advance(count);
    filled += count;
  }
  // With 4 bytes left, a 10-byte record gets 6 zeros and 4 is returned.
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(filled), record.end(), 0);
  return filled;
}

}  // namespace trackconv
