#include "trackconv/instrument_map.h"

#include "trackconv/table_number.h"

namespace trackconv {

std::uint8_t PatchNumberFor(std::int16_t entry, SourcePlace where) {
  if (entry < 0 || entry > 255) RaiseFatalError(kIllegalFunctionCall, where);
  return static_cast<std::uint8_t>(entry);
}

namespace {

constexpr std::size_t kPlainFieldDigits = 5;

bool IsDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Most tables are plain whole numbers between separators. A field that is blanks, at most five
// digits making at most 32767, and a comma, CR (LF) or blanks (with a comma or CR LF after them),
// all already in the buffer, is read here at a fraction of the general cost, by the same rules
// as ReadTableField. Anything else is left untouched for the general reader.
bool ReadPlainField(TableStream& in, std::int16_t& value) {
  if (in.Peek() == TableStream::kEnd) return false;
  const std::uint8_t* const bytes = in.Buffered();
  const std::size_t count = in.BufferedCount();
  std::size_t i = 0;
  while (i < count && bytes[i] == ' ') ++i;
  const std::size_t digitsStart = i;
  int number = 0;
  while (i < count && i - digitsStart < kPlainFieldDigits && IsDigit(bytes[i])) {
    number = number * 10 + (bytes[i++] - '0');
  }
  if (i == count || number > 32767) return false;
  // What ends a field, and is consumed with it.
  const auto takeLineEnd = [&] {
    ++i;  // the CR
    if (i == count) return false;
    if (bytes[i] == '\n') ++i;
    return true;
  };
  switch (bytes[i]) {
    case ',':
      ++i;
      break;
    case '\r':
      if (!takeLineEnd()) return false;
      break;
    case ' ':
      while (i < count && bytes[i] == ' ') ++i;
      if (i == count) return false;
      if (bytes[i] == ',') {
        ++i;
      } else if (bytes[i] == '\r' && !takeLineEnd()) {
        return false;
      }
      break;
    default:
      return false;
  }
  in.Advance(i);
  value = static_cast<std::int16_t>(number);
  return true;
}

std::int16_t ReadGeneralField(TableStream& in) {
  TableNumberParser parser;
  ReadTableField(in, parser);
  return parser.Finish();
}

}  // namespace

void ReadInstrumentTable(ByteSource& source, InstrumentMap& map, PlainFieldShortcut shortcut) {
  TableStream in(source);
  std::size_t index = 0;
  // The end is tested only after a field was read, so even an empty file is asked for one.
  do {
    std::int16_t value = 0;
    if (shortcut == PlainFieldShortcut::kSkip || !ReadPlainField(in, value)) {
      value = ReadGeneralField(in);
    }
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
