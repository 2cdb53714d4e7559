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
bool ReadTrackRows(trackconv::RecordReader& reader, TrackRows& rows) {
  int row = 0;
  while (row < trackconv::kRowsPerPattern) {
    std::uint8_t first;
    if (reader.Read(std::span(&first, 1)) == 0) return false;
    if ((first & kAmdEmptyRunBit) != 0) {
      // A run that would pass the last row ends the track there; a run of 0 fills no row.
      row += std::min(first & 0x7F, trackconv::kRowsPerPattern - row);
      continue;
    }
    std::array<std::uint8_t, 2> rest;
    const bool complete = reader.Read(rest) == rest.size();
    rows[static_cast<std::size_t>(row++)] = AmdCell{first, rest[0], rest[1]};
    if (!complete) return false;
  }
  return true;
}

/// Puts the track into every kept pattern channel whose table entry names it.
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
  TrackTable table{};
  for (int p = 0; p <= header.lastPattern; ++p) {
    for (int c = 0; c < trackconv::kSourceChannels; ++c) {
      const Word number = ReadWord(reader);
      if (p < patternsKept) table[p][c] = number.value;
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
