#include "adconva/amd_import.h"

#include <gtest/gtest.h>

#include "examples/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/fatal.h"

namespace adconva {
namespace {

using trackconv::InstrumentMap;
using trackconv::NoteCell;

// Entry k holds 100 + k, so a cell's patch tells which entry it came from.
InstrumentMap MapWithEntries() { return testing_support::MapOfHundredPlusIndex(); }

TEST(TranslateAmdCell, FollowsTheRulesInOrder) {
  const struct {
    std::uint8_t b1, b2, b3;
    NoteCell expected;
  } cases[] = {
      {0x00, 0x00, 0x00, {0, 0, 100}},    // all zero: entry 0
      {0x00, 0x00, 0xF0, {11, 11, 100}},  // note 15 counts as 11
      {0x00, 0x00, 0xBE, {11, 95, 100}},  // note 11, octave 7: the highest key
      {0x00, 0x00, 0x01, {0, 0, 116}},    // key 0; the fifth instrument bit picks entry 16
      {0x00, 0x06, 0x00, {10, 0, 100}},   // effect 6 with key 0
      {0x00, 0x06, 0x47, {10, 40, 116}},  // effect 6 with key 40 (note 4, octave 3)
      {0x07, 0x04, 0x00, {16, 0, 100}},   // effect 4: 16 + (b1 >> 3)
      {0xFF, 0x04, 0x47, {47, 40, 116}}, {0x80, 0x04, 0x00, {32, 0, 100}},
      {0xFF, 0x05, 0x47, {11, 40, 116}},  // other effects give no command; parameter unused
      {0x00, 0xF3, 0x01, {0, 0, 131}},    // instrument 15 + 16 = 31
      {0x00, 0x70, 0x84, {11, 32, 107}},  // key 32 (octave 2, note 8) is stored like any other
  };
  const InstrumentMap map = MapWithEntries();
  for (const auto& c : cases) {
    const NoteCell cell = TranslateAmdCell({c.b1, c.b2, c.b3}, map);
    EXPECT_EQ(cell.command, c.expected.command)
        << int(c.b1) << ' ' << int(c.b2) << ' ' << int(c.b3);
    EXPECT_EQ(cell.key, c.expected.key) << int(c.b1) << ' ' << int(c.b2) << ' ' << int(c.b3);
    EXPECT_EQ(cell.patch, c.expected.patch) << int(c.b1) << ' ' << int(c.b2) << ' ' << int(c.b3);
  }
}

struct ModuleRun {
  int error = 0;
  trackconv::Workspace workspace;
};

std::unique_ptr<ModuleRun> Read(const std::vector<std::uint8_t>& bytes, const InstrumentMap& map) {
  auto run = std::make_unique<ModuleRun>();
  run->workspace.instruments = map;
  trackconv::SetFixedHeaderFields(run->workspace.header);
  auto store = std::make_unique<AmdPatterns>();
  trackconv::MemorySource source(bytes);
  try {
    ReadAmdModule(run->workspace, *store, source);
  } catch (const trackconv::FatalError& error) {
    run->error = error.number;
  }
  return run;
}

bool PatternIsZero(const trackconv::Workspace& workspace, int p) {
  for (const auto& row : workspace.grid.patterns[p]) {
    for (const auto byte : row.bytes) {
      if (byte != 0) return false;
    }
  }
  return true;
}

bool PatternIsConverted(const trackconv::Workspace& workspace, int p) {
  for (const auto& row : workspace.grid.patterns[p]) {
    for (std::size_t i = 27; i < 48; ++i) {
      if (row.bytes[i] != 0x20) return false;
    }
  }
  return true;
}

modules::AmdModuleBuilder NumberedModule(int patterns, std::uint8_t version = 16) {
  modules::AmdModuleBuilder module(patterns, version);
  for (std::size_t i = 0; i < 128; ++i) module.SetOrder(i, static_cast<std::uint8_t>(i));
  for (int p = 0; p < patterns; ++p) module.SetCell(p, 0, 0, {p % 12, 1, 0, 0, 0});
  return module;
}

TEST(ReadAmdModule, ConvertsThePatternsTheHeaderCounts) {
  const struct {
    int patterns;
    std::uint8_t version;
    int converted;
  } cases[] = {{0, 16, 0},   {5, 16, 5}, {20, 16, 20}, {21, 16, 20},
               {40, 16, 20}, {5, 15, 0}, {5, 17, 0},   {5, 0, 0}};
  const InstrumentMap map = MapWithEntries();
  for (const auto& c : cases) {
    const auto run = Read(NumberedModule(c.patterns, c.version).bytes(), map);
    ASSERT_EQ(run->error, 0);
    const auto& header = run->workspace.header;
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(header.orderTable[i], i);
    for (std::size_t i = 128; i < 256; ++i) EXPECT_EQ(header.orderTable[i], 0x20);
    for (int p = 0; p < 20; ++p) {
      if (p < c.converted) {
        EXPECT_TRUE(PatternIsConverted(run->workspace, p)) << c.patterns << " pattern " << p;
        EXPECT_EQ(run->workspace.grid.patterns[p][0].bytes[1], 12 + p % 12);
      } else {
        EXPECT_TRUE(PatternIsZero(run->workspace, p)) << c.patterns << " pattern " << p;
      }
    }
  }
}

TEST(ReadAmdModule, ReadsAsIfZeroBytesWentOnForEver) {
  const InstrumentMap map = MapWithEntries();
  // Shorter than its header: the part of the order list that is there is copied.
  std::vector<std::uint8_t> shortHeader = NumberedModule(3).bytes();
  shortHeader.resize(1000);
  auto run = Read(shortHeader, map);
  EXPECT_EQ(run->error, 0);
  EXPECT_EQ(run->workspace.header.orderTable[65], 65);
  EXPECT_EQ(run->workspace.header.orderTable[66], 0);
  EXPECT_EQ(run->workspace.header.orderTable[127], 0);
  EXPECT_TRUE(PatternIsZero(run->workspace, 0));

  // Ending inside a row of pattern 1: the rest are zero cells with entry 0 as patch.
  modules::AmdModuleBuilder module = NumberedModule(3);
  module.SetCell(1, 10, 0, {5, 2, 1, 0, 0});
  std::vector<std::uint8_t> bytes = module.bytes();
  bytes.resize(1072 + 1728 + 27 * 10 + 3);
  run = Read(bytes, map);
  EXPECT_EQ(run->error, 0);
  const auto& row = run->workspace.grid.patterns[1][10].bytes;
  EXPECT_EQ(row[0], 11);
  EXPECT_EQ(row[1], 29);
  EXPECT_EQ(row[2], 101);
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[5], 100);
  EXPECT_EQ(run->workspace.grid.patterns[2][63].bytes[2], 100);
  EXPECT_TRUE(PatternIsConverted(run->workspace, 2));
}

TEST(ReadAmdModule, APatchOutsideTheByteFailsOnlyWhereACellNeedsIt) {
  InstrumentMap map = MapWithEntries();
  map.entries[7] = 256;
  map.entries[8] = -1;
  modules::AmdModuleBuilder module = NumberedModule(21);
  module.SetCell(20, 0, 0, {0, 0, 7, 0, 0});  // pattern 20 is never read
  EXPECT_EQ(Read(module.bytes(), map)->error, 0);

  module.SetCell(4, 9, 3, {0, 0, 8, 0, 0});
  EXPECT_EQ(Read(module.bytes(), map)->error, trackconv::kIllegalFunctionCall);
  map.entries[0] = 300;  // every zero cell needs entry 0
  EXPECT_EQ(Read(NumberedModule(0).bytes(), map)->error, 0);
  EXPECT_EQ(Read(NumberedModule(1).bytes(), map)->error, trackconv::kIllegalFunctionCall);
}

}  // namespace
}  // namespace adconva
