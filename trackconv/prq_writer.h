#pragma once
// The PRQ song file: the header, then 20 pattern blocks, 61,785 bytes whatever the song.

#include <cstdint>
#include <vector>

#include "trackconv/converted_song.h"
#include "trackconv/file_image.h"
#include "trackconv/file_marks.h"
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

/// The file's bytes for a song's header and patterns, little-endian.
PrqImage BuildPrqImage(const SongHeader& header, const PatternGrid& grid);

/// The song's PRQ file, which replaces a PRQ file (IsAPrqFile).
FileImage PrqFileOf(const Song& song);

}  // namespace trackconv
