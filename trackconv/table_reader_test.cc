#include "trackconv/table_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/instrument_map.h"

namespace trackconv {
namespace {

struct TableCase {
  std::string bytes;
  std::vector<int> entries;  // the leading entries; the rest must be 0
  int error = 0;
};

// Loads a table from memory; the error number, or 0 and the map.
int Load(const std::string& bytes, InstrumentMap& map,
         PlainFieldShortcut shortcut = PlainFieldShortcut::kTake) {
  MemorySource source({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  try {
    ReadTableNumbers(source, map.entries, shortcut);
    return 0;
  } catch (const FatalError& error) {
    return error.number;
  }
}

// A map with marked memory right after it: a write past entry 127 lands there, where neither
// the array nor AddressSanitizer would notice it.
struct GuardedMap {
  static constexpr std::int16_t kMark = 0x5A5A;
  InstrumentMap map;
  std::array<std::int16_t, 16> after;
  GuardedMap() { after.fill(kMark); }
  bool Untouched() const {
    return std::all_of(after.begin(), after.end(), [](std::int16_t v) { return v == kMark; });
  }
};
static_assert(offsetof(GuardedMap, after) == sizeof(InstrumentMap));

void ExpectTable(const TableCase& c) {
  GuardedMap shortcut;
  GuardedMap general;
  const int error = Load(c.bytes, shortcut.map);
  // The shortcut for plain fields changes nothing.
  EXPECT_EQ(Load(c.bytes, general.map, PlainFieldShortcut::kSkip), error);
  EXPECT_TRUE(shortcut.Untouched()) << "shortcut wrote past the map";
  EXPECT_TRUE(general.Untouched()) << "general reader wrote past the map";
  const InstrumentMap& map = shortcut.map;
  EXPECT_EQ(general.map.entries, map.entries) << testing::PrintToString(c.bytes);
  EXPECT_EQ(error, c.error) << testing::PrintToString(c.bytes);
  if (error != 0 || c.error != 0) return;
  for (std::size_t i = 0; i < kInstrumentEntries; ++i) {
    const int expected = i < c.entries.size() ? c.entries[i] : 0;
    EXPECT_EQ(map.entries[i], expected)
        << "entry " << i << " of " << testing::PrintToString(c.bytes);
  }
}

TEST(InstrumentTable, SeparatorsAndLineEnds) {
  const TableCase cases[] = {
      {"10\r\n20\r\n30\r\n", {10, 20, 30}},
      {"10\r\n20\r\n30", {10, 20, 30}},
      {"10\r\n20\r\n30\x1A", {10, 20, 30}},
      {"10\r\n20\r\n30\r\n\x1A"
       "99\r\n",
       {10, 20, 30}},  // nothing after Ctrl+Z is read
      {"10,20,30", {10, 20, 30}},
      {"10 20 30", {10, 20, 30}},
      {"10   20 ,30 \r\n", {10, 20, 30}},
      {"10\r20\r30\r", {10, 20, 30}},  // CR alone ends a line too
      {"1\n2\n3\n", {123}},            // LF alone ends nothing
      {"100\n200\n300\n", {}, kOverflow},
      {"1\n\r2", {12}},  // the CR after LFs is dropped
      {"10\r\n\r\n20\r\n30\r\n", {10, 0, 20, 30}},
      {"10\r\n20\r\n30\r\n\r\n", {10, 20, 30, 0}},
      {"10,\r\n20,\r\n30,\r\n", {10, 0, 20, 0, 30, 0}},
      {"10,20,30,", {10, 20, 30}},
      {",5", {0, 5}},
      {"5,,6", {5, 0, 6}},
      {"5, ,6", {5, 0, 6}},
      {"10\r\n20\r\n30\r\n  ", {}, kInputPastEndOfFile},
      {"10,  ", {}, kInputPastEndOfFile},
      {"5\r\n  \x1A", {}, kInputPastEndOfFile},
      {"32768\r\n", {}, kOverflow},  // a plain number too big, on the short path as well
      {"1\t2", {12}},
      {"1 2", {1, 2}},
      {"- 5", {0, 5}},
      {"\r\n", {0}},
      {"", {}, kInputPastEndOfFile},
      {"   ", {}, kInputPastEndOfFile},
      {"\x1A"
       "5",
       {},
       kInputPastEndOfFile},
      {std::string("\0", 1), {0}},  // NUL is a field's byte, then dropped
      {std::string(" \0 5", 4), {0, 5}},
      {std::string("1\0"
                   "2",
                   3),
       {12}},
      {"\"7\"", {0}},  // quotes are text, not delimiters
      {"  7", {7}},
  };
  for (const TableCase& c : cases) ExpectTable(c);
}

// "0, 73\r\n48\r\n" as UTF-16 in either byte order, as Notepad's "Unicode" saves it.
std::string Utf16(const std::string& text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : text) {
    if (!littleEndian) bytes += '\0';
    bytes += c;
    if (littleEndian) bytes += '\0';
  }
  return bytes;
}

TEST(InstrumentTable, AByteOrderMarkAtTheStartIsSkipped) {
  const TableCase cases[] = {
      {"\xEF\xBB\xBF"
       "5, 73\r\n48\r\n",
       {5, 73, 48}},
      {Utf16("5, 73\r\n48\r\n", true), {5, 73, 48}},
      {Utf16("5, 73\r\n48\r\n", false), {5, 73, 48}},
      {"\xEF\xBB\xBF", {}, kInputPastEndOfFile},
      {"\xEF\xBB"
       "5",
       {0}},  // not a whole mark: text, which is no number
      {"5, \xEF\xBB\xBF"
       "7",
       {5, 0}},                                    // only at the start
      {Utf16("5 \xE9t\xE9, 7", true), {5, 0, 7}},  // a character past a byte is text
      // U+0135 is text too, never the '5' of its low byte.
      {Utf16("1, ", true) + std::string("\x35\x01", 2) + Utf16(", 7", true).substr(2), {1, 0, 7}},
      {std::string("\xFF\xFE"
                   "5\0\r",
                   5),
       {5}},  // half a character at the end is dropped
  };
  for (const TableCase& c : cases) ExpectTable(c);
}

TEST(InstrumentTable, FieldsAcrossTheReadAheadBuffer) {
  // The buffer holds 64 KB: a field's blanks that fill it to its end, with the comma or line
  // end in the next, still end one field; a Ctrl+Z ends the text wherever it stands.
  std::string ninesAfterCtrlZ = "5\x1A";
  while (ninesAfterCtrlZ.size() < 70000) ninesAfterCtrlZ += "9,";
  const TableCase cases[] = {
      {"7" + std::string(65535, ' ') + ",8", {7, 8}},
      {"7" + std::string(65535, ' ') + "\r\n8", {7, 8}},
      {"7" + std::string(65534, ' ') + "\r\n8", {7, 8}},  // the CR last in the buffer
      {"1.5  \r\n3", {2, 3}},  // a field for the general reader, ended by blanks and CR LF
      {ninesAfterCtrlZ, {5}},
  };
  for (const TableCase& c : cases) ExpectTable(c);
}

TEST(InstrumentTable, NumbersAfterThe128thAreCheckedThenDropped) {
  std::string table;
  std::vector<int> entries;
  for (int i = 0; i < 130; ++i) {
    table += std::to_string(i + 1) + "\r\n";
    if (i < 128) entries.push_back(i + 1);
  }
  ExpectTable({table, entries});
  ExpectTable({table + "40000\r\n", {}, kOverflow});
  ExpectTable({table + "2.5%\r\n", {}, kTypeMismatch});
}

TEST(InstrumentTable, AFileThatIsNoTableIsATypeMismatch) {
  // A control byte (all but TAB, LF, CR, NUL and Ctrl+Z) in a field's text, when that field is
  // read, or among the 64 bytes right after the Ctrl+Z that ended the text.
  const std::string behindTheEnd(63, 'x');
  const TableCase cases[] = {
      {"12\x01", {}, kTypeMismatch},
      {"0, 73, 32\x7F, 48", {}, kTypeMismatch},
      {"\x1B[2J", {}, kTypeMismatch},
      {"5, 99999, 7\x02", {}, kOverflow},  // an earlier field's error comes first
      {"5, 7\x02, 99999", {}, kTypeMismatch},
      {"1\t2, 3\x0C", {}, kTypeMismatch},
      {"1\t2, 3\x1A", {12, 3}},  // TAB and Ctrl+Z are no such bytes
      {std::string("\0\0\0\0\0\0\x13\0\x12", 9), {}, kTypeMismatch},     // a PRQ file
      {std::string("MThd\0\0\0\x06\0\0\0\x01", 12), {}, kTypeMismatch},  // a MIDI file
      {"10, 20\x1A\x01\x02", {}, kTypeMismatch},
      {"10, 20\x1A" + behindTheEnd + "\x03", {}, kTypeMismatch},  // the 64th byte after it
      {"10, 20\x1A" + behindTheEnd + "x\x03", {10, 20}},          // the 65th is not read
      {"10, 20\x1A\x1A\r\n\tjunk", {10, 20}},  // what an editor leaves after its end mark
      {Utf16("5, 6\x1A\x05", true), {}, kTypeMismatch},
  };
  for (const TableCase& c : cases) ExpectTable(c);

  // Modules with an instrument and a note, given as the table.
  modules::AmdModuleBuilder amd(1);
  amd.SetInstrument(1, "Flute", {0x21, 0x11, 0x4C, 0x00, 0, 0x21, 0x00, 0xF2, 0x12, 0, 0x0E});
  amd.SetCell(0, 0, 0, {1, 4, 1, 0, 0});
  modules::HscModuleBuilder hsc(1);
  for (std::size_t i = 0; i < 12; ++i)
    hsc.SetInstrumentByte(i, static_cast<std::uint8_t>(0x11 * i));
  hsc.SetCell(0, 0, 0, 49, 0);
  for (const auto* module : {&amd.bytes(), &hsc.bytes()}) {
    InstrumentMap map;
    EXPECT_EQ(Load(std::string(module->begin(), module->end()), map), kTypeMismatch);
  }
}

// A device that never ends, as /dev/zero.
class EndlessZeros final : public ByteSource {
 public:
  std::size_t ReadSome(std::span<std::uint8_t> into) override {
    std::fill(into.begin(), into.end(), 0);
    read += into.size();
    return into.size();
  }
  std::uint64_t read = 0;
};

TEST(InstrumentTable, AnEndlessTableEndsAfter256MiBAsAnOverflow) {
  EndlessZeros zeros;
  InstrumentMap map;
  try {
    ReadTableNumbers(zeros, map.entries);
    ADD_FAILURE() << "an endless table was read to its end";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.number, kOverflow);
  }
  EXPECT_GT(zeros.read, 256ull << 20);
  EXPECT_LE(zeros.read, (256ull << 20) + (64 << 10));
}

TEST(InstrumentTable, ALongTableIsReadThroughAFixedBuffer) {
  // Fields that straddle the buffer's edges, and a Ctrl+Z far into the file.
  std::string table;
  while (table.size() < 300000) table += "127,\r\n";
  table +=
      "\x1A"
      "junk";
  InstrumentMap map;
  ASSERT_EQ(Load(table, map), 0);
  EXPECT_EQ(map.entries[0], 127);
  EXPECT_EQ(map.entries[1], 0);
  EXPECT_EQ(map.entries[127], 0);

  // A Ctrl+Z well past the first 64 KiB still ends the table: the number after it is never
  // checked (it would overflow).
  std::string empties = "5\r\n";
  for (int i = 0; i < 40000; ++i) empties += "\r\n";
  ExpectTable({empties + "\x1A" + "40000\r\n", {5}});
}

}  // namespace
}  // namespace trackconv
