#include "trackconv/files.h"

#include <algorithm>

namespace trackconv {

std::size_t MemorySource::ReadSome(std::span<std::uint8_t> into) {
  const std::size_t count = std::min(into.size(), rest_.size());
  std::copy_n(rest_.begin(), count, into.begin());
  rest_ = rest_.subspan(count);
  return count;
}

void RecordReader::Read(std::span<std::uint8_t> record) {
  std::size_t filled = 0;
  while (!ended_ && filled < record.size()) {
    const std::size_t got = source_.ReadSome(record.subspan(filled));
    if (got == 0) ended_ = true;
    filled += got;
  }
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(filled), record.end(), 0);
}

}  // namespace trackconv
