#pragma once
// Reading the patterns of a packed AMD module: tracks of one channel's 64 rows each, stored once
// and named by any number of pattern channels through a track table.

#include <cstdint>

#include "adconva/amd_import.h"
#include "trackconv/byte_source.h"

namespace adconva {

/// The most bytes a packed module can need after its header: a track table for 256 patterns,
/// the track count, and 65,535 tracks of a number and 64 three-byte events each.
inline constexpr std::size_t kAmdPackedTrackTableMostBytes = 256 * 9 * 2;
inline constexpr std::size_t kAmdPackedTrackMostBytes = 2 + 64 * 3;
inline constexpr std::size_t kAmdPackedMostBytesAfterHeader =
    kAmdPackedTrackTableMostBytes + 2 + 65535 * kAmdPackedTrackMostBytes;

/// A first event byte with this bit set stands for (byte AND 0x7F) empty rows.
inline constexpr std::uint8_t kAmdEmptyRunBit = 0x80;

/// Reads the track table, the track count and the stored tracks that follow the header, and
/// fills the patterns the header keeps (AmdPatternsKept). A table entry that no stored track
/// carries leaves 64 empty cells; where two tracks carry one number, the later one counts.
/// Tracks that no kept pattern names are read past; reading stops at the end of the file.
void ReadPackedAmdRows(trackconv::RecordReader& reader, const AmdHeader& header,
                       AmdPatterns& store);

}  // namespace adconva
