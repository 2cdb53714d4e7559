/*
 * Fills the map's array through the table reader, whose count it passes on.
 */
#include "trackconv/instrument_map.h"

#include "trackconv/table_reader.h"

namespace trackconv {

std::size_t LoadInstrumentMap(InstrumentMap& map, ByteSource& table) {
  return ReadTableNumbers(table, map.entries);
}

}  // namespace trackconv
