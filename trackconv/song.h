#pragma once
// The song both converters build in memory: the pattern grid and the song header.

#include <array>
#include <cstdint>
#include <span>

namespace trackconv {

inline constexpr int kPatternCount = 20;
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kCellsPerRow = 16;
inline constexpr int kSourceChannels = 9;
inline constexpr int kNoteCellBytes = 3;
inline constexpr int kPatternRowBytes = kCellsPerRow * kNoteCellBytes;  // 48
inline constexpr int kOrderTableBytes = 256;
inline constexpr std::uint8_t kBlank = 0x20;

/// One converted cell: a command, a key number and a General MIDI patch number.
struct NoteCell {
  std::uint8_t command = 0;
  std::uint8_t key = 0;
  std::uint8_t patch = 0;
};

/// Room for 16 cells; cell k at bytes 3k..3k+2. All zero until an importer writes it.
struct PatternRow {
  std::array<std::uint8_t, kPatternRowBytes> bytes{};
};
static_assert(sizeof(PatternRow) == 48);

/// Patterns 0-19 of 64 rows each.
struct PatternGrid {
  std::array<std::array<PatternRow, kRowsPerPattern>, kPatternCount> patterns{};
};
static_assert(sizeof(PatternGrid) == 61440);

/// What a song gives the PRQ header: its order table. The header's other bytes are the same in
/// every PRQ file, and the writer puts them there (prq_writer.h).
struct SongHeader {
  std::array<std::uint8_t, kOrderTableBytes> orderTable{};
};

/// Copies the source's order list into the order table and fills the rest with blanks.
void FillOrderTable(SongHeader& header, std::span<const std::uint8_t> orderList);

/// Makes a row a converted row: 48 blanks, ready for its cells.
void BlankRow(PatternRow& row);

/// Stores cell k (0-15) at bytes 3k..3k+2 of the row. Inline: a song stores up to 11,520 cells.
inline void StoreCell(PatternRow& row, int k, NoteCell cell) {
  const auto at = static_cast<std::size_t>(k) * kNoteCellBytes;
  row.bytes[at] = cell.command;
  row.bytes[at + 1] = cell.key;
  row.bytes[at + 2] = cell.patch;
}

}  // namespace trackconv
