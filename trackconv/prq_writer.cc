#include "trackconv/prq_writer.h"

#include <algorithm>

namespace trackconv {
namespace {

// The header: the leading bytes (six zero bytes, the number of the last pattern as a 16-bit
// number, the byte 18), then the order table.
constexpr std::size_t kOrderTableOffset = kPrqLeadingBytes.size();
static_assert(kPrqLeadingBytes[6] == kPatternCount - 1 && kPrqLeadingBytes[7] == 0);

}  // namespace

PrqImage BuildPrqImage(const SongHeader& header, const PatternGrid& grid) {
  PrqImage image(kPrqFileBytes, 0);
  std::copy(kPrqLeadingBytes.begin(), kPrqLeadingBytes.end(), image.begin());
  std::copy(header.orderTable.begin(), header.orderTable.end(), image.begin() + kOrderTableOffset);

  auto out = image.begin() + kPrqHeaderBytes;
  for (const auto& pattern : grid.patterns) {
    out += kPatternPrefixBytes;  // the pattern prefix stays four zero bytes
    for (const PatternRow& row : pattern) {
      out = std::copy(row.bytes.begin(), row.bytes.end(), out);
    }
  }
  return image;
}

FileImage PrqFileOf(const Song& song) {
  // Every PRQ file, of these programs or their forebears, starts with the same nine bytes.
  return {BuildPrqImage(song.header, song.grid), IsAPrqFile};
}

}  // namespace trackconv
