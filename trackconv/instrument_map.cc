/*
 * Fills an instrument map by handing both its arrays to the shared table reader, whose count it
 * returns.
 */
#include "trackconv/instrument_map.h"

#include "trackconv/table_reader.h"

namespace trackconv {

std::size_t LoadInstrumentMap(InstrumentMap& map, ByteSource& table, bool* lineFeedsAlone) {
  return ReadTableNumbers(table, map.entries, PlainFieldShortcut::kTake, lineFeedsAlone, map.moves);
}

}  // namespace trackconv
