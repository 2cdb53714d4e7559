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
// as ReadTableField. The loop takes every such field in a row and stops, untouched, at the first
// field that is anything else; the general reader takes that one. Gives the number of fields
// taken.
std::size_t TakePlainFields(TableStream& in, InstrumentMap& map, std::size_t index) {
  if (in.Peek() == TableStream::kEnd) return 0;
  const std::uint8_t* const bytes = in.Buffered();
  const std::size_t count = in.BufferedCount();
  std::size_t taken = 0;
  std::size_t fieldStart = 0;
  for (;;) {
    std::size_t i = fieldStart;
    while (i < count && bytes[i] == ' ') ++i;
    const std::size_t digitsStart = i;
    int number = 0;
    while (i < count && i - digitsStart < kPlainFieldDigits && IsDigit(bytes[i])) {
      number = number * 10 + (bytes[i++] - '0');
    }
    if (i == count || number > 32767) break;
    // What ends a field, and is consumed with it.
    const auto takeLineEnd = [&] {
      ++i;  // the CR
      if (i == count) return false;
      if (bytes[i] == '\n') ++i;
      return true;
    };
    bool ended = true;
    switch (bytes[i]) {
      case ',':
        ++i;
        break;
      case '\r':
        ended = takeLineEnd();
        break;
      case ' ':
        while (i < count && bytes[i] == ' ') ++i;
        if (i == count) {
          ended = false;
        } else if (bytes[i] == ',') {
          ++i;
        } else if (bytes[i] == '\r') {
          ended = takeLineEnd();
        }
        break;
      default:
        ended = false;
    }
    if (!ended) break;
    if (index + taken < kInstrumentEntries) {
      map.entries[index + taken] = static_cast<std::int16_t>(number);
    }
    ++taken;
    fieldStart = i;
    // The end is tested after each field: a field that ends the buffer ends the loop.
    if (i == count) break;
  }
  in.Advance(fieldStart);
  return taken;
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
  // Each round reads at least one field, and the end is tested only after that, so even an
  // empty file is asked for one.
  do {
    const std::size_t taken =
        shortcut == PlainFieldShortcut::kTake ? TakePlainFields(in, map, index) : 0;
    index += taken;
    if (taken == 0) {
      const std::int16_t value = ReadGeneralField(in);
      if (index < kInstrumentEntries) map.entries[index] = value;
      ++index;
    }
  } while (!in.AtEnd());
}

FileIdentity LoadInstrumentMap(InstrumentMap& map, std::string_view tableName, SourcePlace where) {
  InputFile table = OpenInputFile(tableName, where);
  ReadInstrumentTable(table, map);
  table.Close(where);
  return table.identity();
}

}  // namespace trackconv
