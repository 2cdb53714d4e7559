#include "tests/small_songs.h"

#include "tests/module_builder.h"

namespace testing_support::small_songs {

std::vector<std::uint8_t> SmallAmd() {
  modules::AmdModuleBuilder module(2);
  module.SetOrder(0, 1);
  module.SetOrder(1, 7);  // past the song's end, which the tracker left behind
  module.SetSongLength(1);
  // Instrument 1 sounds: attack 15, decay 0, so it holds its level (the listing's "held FM").
  module.SetInstrument(1, "", {0x01, 0x10, 0xF0, 0x00, 0, 0x01, 0x00, 0xF0, 0x00, 0, 0});
  module.SetCell(0, 0, 0, {4, 4, 1, 0, 0});
  module.SetCell(1, 63, 8, {0, 0, 3, 4, 100});
  return module.bytes();
}

std::vector<std::uint8_t> SmallHsc() {
  modules::HscModuleBuilder module(2);
  module.SetOrder(0, 1);
  // Entry 2 sounds as instrument 1 of SmallAmd does: its carrier's attack 15, decay 0.
  module.SetInstrumentByte(2 * 12 + 4, 0xF0);
  module.SetCell(0, 0, 0, 49, 50);
  module.SetCell(1, 63, 8, 0, 200);
  return module.bytes();
}

// A PRQ file spelled out from its layout: six zero bytes, the last pattern (19) as a 16-bit
// number, the byte 18, the order list filled with blanks to 256 bytes, then 20 patterns of a
// four-byte prefix and 64 rows of 48 bytes. A converted row is nine cells and 21 blanks; a
// pattern the song does not reach stays zero bytes.
std::string PrqFile(std::string_view orderList, int convertedPatterns,
                    const std::function<Cell(int pattern, int row, int channel)>& cellAt) {
  std::string file(6, '\0');
  file += "\x13";
  file += '\0';
  file += "\x12";
  file += orderList;
  file += std::string(256 - orderList.size(), ' ');
  for (int p = 0; p < 20; ++p) {
    file += std::string(4, '\0');
    for (int r = 0; r < 64; ++r) {
      if (p >= convertedPatterns) {
        file += std::string(48, '\0');
        continue;
      }
      for (int c = 0; c < 9; ++c) {
        const Cell cell = cellAt(p, r, c);
        file += {static_cast<char>(cell.command), static_cast<char>(cell.key),
                 static_cast<char>(cell.patch)};
      }
      file += std::string(21, ' ');
    }
  }
  return file;
}

// kTable's entries are 10, 20, 30, 40, then 0.
// SmallAmd: two patterns, a song of one order (pattern 1). Pattern 0 row 0 channel 0 is D# in
// octave 4 (key 52) on instrument 1 (20); pattern 1 row 63 channel 8 is effect 4 with parameter
// 100 (16 + 200 / 8 = 41) on instrument 3 (40), without a note. Every other cell is (0, 0, the
// channel's instrument): 20 on channel 0 after its first cell, entry 0 (10) everywhere else.
std::string ExpectedSmallAmdPrq() {
  return PrqFile("\x01", 2, [](int p, int r, int c) {
    if (p == 0 && r == 0 && c == 0) return Cell{11, 52, 20};
    if (p == 1 && r == 63 && c == 8) return Cell{41, 0, 40};
    return Cell{0, 0, std::uint8_t(c == 0 ? 20 : 10)};
  });
}

// SmallHsc: all 20 patterns are read. Channel k starts with entry k (10, 20, 30, 40, 0 ...);
// pattern 0 row 0 channel 0 plays note 49 and changes to entry 50 - 48 = 2 (30) for good;
// pattern 1 row 63 channel 8 is effect 200 (16 + 8 = 24). Every other cell is (255, 0, patch).
std::string ExpectedSmallHscPrq() {
  std::string orders(51, '\0');
  orders[0] = 1;
  return PrqFile(orders, 20, [](int p, int r, int c) {
    const std::uint8_t start[9] = {10, 20, 30, 40, 0, 0, 0, 0, 0};
    if (p == 0 && r == 0 && c == 0) return Cell{11, 49, 30};
    if (p == 1 && r == 63 && c == 8) return Cell{24, 0, 0};
    return Cell{255, 0, c == 0 ? std::uint8_t{30} : start[c]};
  });
}

}  // namespace testing_support::small_songs
