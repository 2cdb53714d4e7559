#pragma once
// The PRQ song file: the header, then 20 pattern blocks, 61,785 bytes whatever the song.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "trackconv/fatal.h"
#include "trackconv/files.h"
#include "trackconv/song.h"

namespace trackconv {

inline constexpr std::size_t kPrqHeaderBytes = 265;
inline constexpr std::size_t kPatternPrefixBytes = 4;
inline constexpr std::size_t kPatternBlockBytes =
    kPatternPrefixBytes + kRowsPerPattern * kPatternRowBytes;  // 3076
inline constexpr std::size_t kPrqFileBytes = kPrqHeaderBytes + kPatternCount * kPatternBlockBytes;
static_assert(kPrqFileBytes == 61785);

/// A PRQ file's bytes, kPrqFileBytes of them; kept off the stack, which may be small.
using PrqImage = std::vector<std::uint8_t>;

/// The bytes every PRQ file starts with, whatever the song: six zero bytes, the last pattern's
/// number (19, 16 bits) and the byte 18. They tell a PRQ file from any other.
inline constexpr std::array<std::uint8_t, 9> kPrqLeadingBytes{0, 0, 0, 0, 0, 0, 19, 0, 18};

/// The file's bytes for a song, little-endian, as SavePrq writes them.
PrqImage BuildPrqImage(const SongHeader& header, const PatternGrid& grid);

/// Writes the song to the named PRQ file, which must be none of the run's inputs; any failure
/// ends the run.
void SavePrq(const SongHeader& header, const PatternGrid& grid, std::string_view outputName,
             const RunInputs& inputs, SourcePlace where = SourcePlace::Current());

}  // namespace trackconv
