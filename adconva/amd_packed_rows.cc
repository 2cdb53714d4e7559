#include "adconva/amd_packed_rows.h"

#include <algorithm>
#include <array>
#include <span>

namespace adconva {
namespace {

using TrackRows = std::array<AmdCell, trackconv::kRowsPerPattern>;
using TrackTable =
    std::array<std::array<std::uint16_t, trackconv::kSourceChannels>, trackconv::kPatternCount>;

/// A little-endian 16-bit number and whether both its bytes came from the file.
struct Word {
  std::uint16_t value;
  bool complete;
};

Word ReadWord(trackconv::RecordReader& reader) {
  std::array<std::uint8_t, 2> bytes;
  const bool complete = reader.Read(bytes) == bytes.size();
  return {static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)), complete};
}

/// Decodes one track's events into `rows` (all empty on entry). Returns false where the file
/// ended inside the track: the rows it held are kept, an event cut short is completed with
/// zero bytes, and the rows after it stay empty.
// One event read on its own: where the bytes read ahead run out within it, or before any read.
// False where the file ends within it.
bool ReadTrackEvent(trackconv::RecordReader& reader, TrackRows& rows, int& row) {
  std::uint8_t first;
  if (reader.Read(std::span(&first, 1)) == 0) return false;
  if ((first & kAmdEmptyRunBit) != 0) {
    row += std::min(first & 0x7F, trackconv::kRowsPerPattern - row);
    return true;
  }
  std::array<std::uint8_t, 2> rest;
  const bool complete = reader.Read(rest) == rest.size();
  rows[static_cast<std::size_t>(row++)] = AmdCell{first, rest[0], rest[1]};
  return complete;
}

// A track's events up to its 64th row: taken where they lie in the bytes read ahead, which hold
// most tracks whole, and one by one across the end of those bytes.
bool ReadTrackRows(trackconv::RecordReader& reader, TrackRows& rows) {
  int row = 0;
  while (row < trackconv::kRowsPerPattern) {
    const std::span<const std::uint8_t> ahead = reader.Ahead();
    std::size_t at = 0;
    while (row < trackconv::kRowsPerPattern && at < ahead.size()) {
      const std::uint8_t first = ahead[at];
      if ((first & kAmdEmptyRunBit) != 0) {
        row += std::min(first & 0x7F, trackconv::kRowsPerPattern - row);
        ++at;
        continue;
      }
      if (at + 3 > ahead.size()) break;
      rows[static_cast<std::size_t>(row++)] = AmdCell{first, ahead[at + 1], ahead[at + 2]};
      at += 3;
    }
    reader.TakeAhead(at);
    if (row < trackconv::kRowsPerPattern && !ReadTrackEvent(reader, rows, row)) return false;
  }
  return true;
}

void PlaceTrack(const TrackRows& rows, std::uint16_t number, const TrackTable& table,
                int patternsKept, AmdPatterns& store) {
  for (int p = 0; p < patternsKept; ++p) {
    for (int c = 0; c < trackconv::kSourceChannels; ++c) {
      if (table[p][c] != number) continue;
      for (int r = 0; r < trackconv::kRowsPerPattern; ++r) {
        store.patterns[p][r].cells[c] = rows[static_cast<std::size_t>(r)];
      }
    }
  }
}

}  // namespace

void ReadPackedAmdRows(trackconv::RecordReader& reader, const AmdHeader& header,
                       AmdPatterns& store) {
  const int patternsKept = AmdPatternsKept(header);
  for (int p = 0; p < patternsKept; ++p) store.patterns[p] = {};

  // The table names a track for every pattern of the module; only the kept ones matter.
  // The track table in one read: two bytes for each channel of each pattern.
  std::array<std::uint8_t, kAmdPackedTrackTableMostBytes> tableBytes;
  const std::size_t tableSize =
      static_cast<std::size_t>(header.lastPattern + 1) * trackconv::kSourceChannels * 2;
  reader.Read(std::span(tableBytes).first(tableSize));
  TrackTable table{};
  for (int p = 0; p < patternsKept; ++p) {
    for (int c = 0; c < trackconv::kSourceChannels; ++c) {
      const std::size_t at = 2 * static_cast<std::size_t>(p * trackconv::kSourceChannels + c);
      table[p][c] = static_cast<std::uint16_t>(tableBytes[at] | (tableBytes[at + 1] << 8));
    }
  }

  const int trackCount = ReadWord(reader).value;
  for (int t = 0; t < trackCount; ++t) {
    const Word number = ReadWord(reader);
    if (!number.complete) break;
    TrackRows rows{};
    const bool complete = ReadTrackRows(reader, rows);
    PlaceTrack(rows, number.value, table, patternsKept, store);
    // A count larger than what the file holds must not turn its zero tail into tracks.
    if (!complete) break;
  }
}

}  // namespace adconva
