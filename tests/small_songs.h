#pragma once
// Two small songs, a table for them, and the PRQ bytes they must give, spelled out from the
// layout rather than computed by the programs' own code.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support::small_songs {

/// Entries 10, 20, 30, 40, then 0.
inline constexpr char kTable[] = "10, 20, 30\r\n40\r\n";

std::vector<std::uint8_t> SmallAmd();
std::vector<std::uint8_t> SmallHsc();

struct Cell {
  std::uint8_t command, key, patch;
};

/// A PRQ file spelled out from its layout: the header with the order list, `convertedPatterns`
/// patterns of nine cells a row, the rest zero bytes.
std::string PrqFile(std::string_view orderList, int convertedPatterns,
                    const std::function<Cell(int pattern, int row, int channel)>& cellAt);

/// What SmallAmd and SmallHsc must convert to with kTable.
std::string ExpectedSmallAmdPrq();
std::string ExpectedSmallHscPrq();

}  // namespace testing_support::small_songs
