#pragma once
// The instrument conversion table: which General MIDI patch stands in for each source
// instrument, loaded from the plain-text TAB file.

#include <array>
#include <cstdint>

#include "trackconv/byte_source.h"
#include "trackconv/fatal.h"

namespace trackconv {

inline constexpr std::size_t kInstrumentEntries = 128;

/// Entry k is the patch for source instrument k; 0 until loaded, read-only afterwards.
struct InstrumentMap {
  std::array<std::int16_t, kInstrumentEntries> entries{};
  /// Semitones entry k moves its notes (-48 to 48): "33+12" plays patch 33 an octave up.
  std::array<std::int8_t, kInstrumentEntries> moves{};
};

/// A key moved by `semitones`, folded by whole octaves back into `lowest`-`highest` (a range of
/// at least an octave).
inline int MovedKey(int key, int semitones, int lowest, int highest) {
  key += semitones;
  while (key > highest) key -= 12;
  while (key < lowest) key += 12;
  return key;
}

/// The patch byte for a map entry; an entry outside 0-255 ends the run with
/// "Illegal function call". Inline: every cell of a song takes one.
inline std::uint8_t PatchNumberFor(std::int16_t entry, SourcePlace where = SourcePlace::Current()) {
  if (entry < 0 || entry > 255) RaiseFatalError(kIllegalFunctionCall, where);
  return static_cast<std::uint8_t>(entry);
}

/// Reads a table's bytes into the map, by the table reader's rules (table_reader.h): the k-th
/// number fills entry k; numbers after the 128th are read and checked, then dropped.
/// Gives how many numbers the table holds; `lineFeedsAlone` as ReadTableNumbers gives it.
std::size_t LoadInstrumentMap(InstrumentMap& map, ByteSource& table,
                              bool* lineFeedsAlone = nullptr);

}  // namespace trackconv
