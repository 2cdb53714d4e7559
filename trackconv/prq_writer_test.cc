/*
 * Builds PRQ images from small hand-made songs and checks single bytes against offsets written out
 * as plain numbers, so a change to the layout constants shows up here.
 */
#include "trackconv/prq_writer.h"

#include <gtest/gtest.h>

namespace trackconv {
namespace {

TEST(PrqImage, HeaderAndPatternPrefixesSitAtTheirOffsets) {
  SongHeader header;
  const std::uint8_t order[] = {3, 1, 4};
  FillOrderTable(header, order);
  const PrqImage image = BuildPrqImage(header, PatternGrid{});

  ASSERT_EQ(image.size(), 61785u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[6], 0x13);
  EXPECT_EQ(image[7], 0x00);
  EXPECT_EQ(image[8], 0x12);
  EXPECT_EQ(image[9], 3);
  EXPECT_EQ(image[10], 1);
  EXPECT_EQ(image[11], 4);
  // The order table fills bytes 9 to 264; after the three given entries the rest is blank.
  for (std::size_t i = 12; i < 265; ++i) EXPECT_EQ(image[i], 0x20) << i;
  for (std::size_t p = 0; p < 20; ++p) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(image[265 + 3076 * p + i], 0) << p;
  }
}

TEST(PrqImage, CellKOfRowROfPatternPLiesAtItsOffset) {
  PatternGrid grid;
  const struct { int p, r, k; } places[] = {{0, 0, 0}, {3, 7, 2}, {19, 63, 8}, {19, 63, 15}};
  // Blanking needs its own loop: the last two places share a row, and blanking it again would wipe
  // cell 8.
  for (const auto& at : places) BlankRow(grid.patterns[at.p][at.r]);
  std::uint8_t tag = 1;
  for (const auto& at : places) {
    StoreCell(grid.patterns[at.p][at.r], at.k,
              NoteCell{tag, 0x20, static_cast<std::uint8_t>(tag + 1)});
    tag += 2;
  }
  const PrqImage image = BuildPrqImage(SongHeader{}, grid);
  tag = 1;
  for (const auto& at : places) {
    // For pattern 3, row 7, cell 2 this is 265 + 9228 + 4 + 336 + 6 = 9839. The last place gives
    // 61782, the file's final three bytes.
    const std::size_t offset = 265 + 3076 * at.p + 4 + 48 * at.r + 3 * at.k;
    EXPECT_EQ(image[offset], tag);
    EXPECT_EQ(image[offset + 1], 0x20);
    EXPECT_EQ(image[offset + 2], tag + 1);
    tag += 2;
  }
  // A blanked row keeps blanks in the cells nobody stored; an untouched row stays zero.
  EXPECT_EQ(image[265 + 3076 * 3 + 4 + 48 * 7 + 47], 0x20);
  EXPECT_EQ(image[265 + 3076 * 3 + 4 + 48 * 8], 0x00);
}

}  // namespace
}  // namespace trackconv
