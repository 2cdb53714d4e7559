#include "trackconv/instrument_map.h"

#include "trackconv/table_reader.h"

namespace trackconv {

std::uint8_t PatchNumberFor(std::int16_t entry, SourcePlace where) {
  if (entry < 0 || entry > 255) RaiseFatalError(kIllegalFunctionCall, where);
  return static_cast<std::uint8_t>(entry);
}

std::size_t LoadInstrumentMap(InstrumentMap& map, ByteSource& table) {
  return ReadTableNumbers(table, map.entries);
}

}  // namespace trackconv
