#pragma once
// The instrument conversion table: which General MIDI patch stands in for each source
// instrument, loaded from the plain-text TAB file.

#include <array>
#include <cstdint>
#include <string_view>

#include "trackconv/fatal.h"
#include "trackconv/files.h"

namespace trackconv {

inline constexpr std::size_t kInstrumentEntries = 128;

/// Entry k is the patch for source instrument k; 0 until loaded, read-only afterwards.
struct InstrumentMap {
  std::array<std::int16_t, kInstrumentEntries> entries{};
};

/// The patch byte for a map entry; an entry outside 0-255 ends the run with
/// "Illegal function call".
std::uint8_t PatchNumberFor(std::int16_t entry, SourcePlace where = SourcePlace::Current());

/// Reads the named table file (opened for reading only) into the map, by the table reader's
/// rules (table_reader.h): the k-th number of the file fills entry k; numbers after the 128th
/// are read and checked, then dropped. Gives the file read.
FileIdentity LoadInstrumentMap(InstrumentMap& map, std::string_view tableName,
                               SourcePlace where = SourcePlace::Current());

}  // namespace trackconv
