#include "trackconv/prq_writer.h"

#include <algorithm>

#include "trackconv/files.h"

namespace trackconv {
namespace {

// The header: six zero bytes, the number of the last pattern (always 19, as a 16-bit number),
// the byte 18, then the order table.
constexpr std::size_t kLastPatternOffset = 6;
constexpr std::uint16_t kLastPattern = kPatternCount - 1;
constexpr std::size_t kFixedByteOffset = 8;
constexpr std::uint8_t kFixedByte = 18;
constexpr std::size_t kOrderTableOffset = 9;

}  // namespace

PrqImage BuildPrqImage(const SongHeader& header, const PatternGrid& grid) {
  PrqImage image{};
  image[kLastPatternOffset] = static_cast<std::uint8_t>(kLastPattern & 0xFF);
  image[kLastPatternOffset + 1] = static_cast<std::uint8_t>(kLastPattern >> 8);
  image[kFixedByteOffset] = kFixedByte;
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

void SavePrq(const SongHeader& header, const PatternGrid& grid, std::string_view outputName,
             const RunInputs& inputs, SourcePlace where) {
  const PrqImage image = BuildPrqImage(header, grid);
  WriteFileSafely(outputName, image, inputs, where);
}

}  // namespace trackconv
