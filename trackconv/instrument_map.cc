#include "trackconv/instrument_map.h"

#include "trackconv/table_number.h"

namespace trackconv {

std::uint8_t PatchNumberFor(std::int16_t entry, SourcePlace where) {
  if (entry < 0 || entry > 255) RaiseFatalError(kIllegalFunctionCall, where);
  return static_cast<std::uint8_t>(entry);
}

void ReadInstrumentTable(ByteSource& source, InstrumentMap& map) {
  TableStream in(source);
  std::size_t index = 0;
  // The end is tested only after a field was read, so even an empty file is asked for one.
  do {
    TableNumberParser parser;
    ReadTableField(in, parser);
    const std::int16_t value = parser.Finish();
    if (index < kInstrumentEntries) map.entries[index] = value;
    ++index;
  } while (!in.AtEnd());
}

void LoadInstrumentMap(InstrumentMap& map, std::string_view tableName, SourcePlace where) {
  InputFile table = OpenInputFile(tableName, where);
  ReadInstrumentTable(table, map);
  table.Close(where);
}

}  // namespace trackconv
