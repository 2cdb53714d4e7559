#include "adconvh/hsc_import.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/fatal.h"

namespace adconvh {
namespace {

using trackconv::InstrumentMap;

// Entry k holds 100 + k, so a cell's patch tells which entry it came from.
InstrumentMap MapWithEntries() { return testing_support::MapOfHundredPlusIndex(); }

TEST(TranslateHscCell, FollowsTheTestsInOrder) {
  const struct {
    std::uint8_t n, e;
    std::int16_t patchBefore;
    std::uint8_t command, patch;  // the cell's key is always n
  } cases[] = {
      {0, 0, 7, 255, 7},  // nothing: no command, patch unchanged
      {0, 1, 7, 10, 7},
      {60, 0, 7, 11, 7},
      {60, 200, 7, 24, 7},
      {0, 192, 7, 16, 7},
      {0, 207, 7, 31, 7},
      {127, 0, 7, 255, 7},
      {126, 1, 7, 11, 7},
      {0x80, 5, 7, 255, 105},   // the channel takes entry 5, and this cell carries it
      {0x81, 1, 7, 255, 101},   // a patch change with effect 1 is no note-off
      {0x85, 50, 7, 255, 102},  // both patch rules: entry E - 48 wins
      {0xFF, 127, 7, 255, 227},
      {0x80, 128, 7, 255, 7},  // no entry 128: the patch stays
      {0xFF, 200, 7, 24, 7},
      {20, 60, 7, 11, 112},
      {20, 96, 7, 11, 7},
      {20, 47, 7, 11, 7},
      {20, 48, 7, 11, 100},
      {20, 95, 7, 11, 147},
      {0x20, 0x20, 0x20, 11, 0x20},
  };
  const InstrumentMap map = MapWithEntries();
  for (const auto& c : cases) {
    ChannelPatches channels;
    channels.patches[3] = c.patchBefore;
    const trackconv::NoteCell cell = TranslateHscCell(3, {c.n, c.e}, map, channels);
    EXPECT_EQ(cell.command, c.command) << int(c.n) << ' ' << int(c.e);
    EXPECT_EQ(cell.key, c.n) << int(c.n) << ' ' << int(c.e);
    EXPECT_EQ(cell.patch, c.patch) << int(c.n) << ' ' << int(c.e);
    EXPECT_EQ(channels.patches[3], c.patch) << int(c.n) << ' ' << int(c.e);
    EXPECT_EQ(channels.patches[2], 0);
  }
}

// Counts what was read, to show where reading stops.
class CountingSource final : public trackconv::ByteSource {
 public:
  explicit CountingSource(const std::vector<std::uint8_t>& bytes) : inner_(bytes) {}
  std::size_t ReadSome(std::span<std::uint8_t> into) override {
    const std::size_t got = inner_.ReadSome(into);
    total_ += got;
    return got;
  }
  std::size_t total() const { return total_; }

 private:
  trackconv::MemorySource inner_;
  std::size_t total_ = 0;
};

struct ModuleRun {
  int error = 0;
  std::size_t bytesRead = 0;
  trackconv::Workspace workspace;
};

std::unique_ptr<ModuleRun> Read(const std::vector<std::uint8_t>& bytes, const InstrumentMap& map) {
  auto run = std::make_unique<ModuleRun>();
  run->workspace.instruments = map;
  ChannelPatches channels;
  CountingSource source(bytes);
  try {
    ReadHscModule(run->workspace, channels, source);
  } catch (const trackconv::FatalError& error) {
    run->error = error.number;
  }
  run->bytesRead = source.total();
  return run;
}

const std::uint8_t* Cell(const ModuleRun& run, int p, int r, int k) {
  return &run.workspace.grid.patterns[p][r].bytes[static_cast<std::size_t>(3 * k)];
}

TEST(ReadHscModule, PatchesCarryAcrossRowsAndPatterns) {
  modules::HscModuleBuilder module;
  module.SetCell(0, 5, 3, 40, 60);   // channel 3 takes entry 12
  module.SetCell(7, 0, 3, 0x81, 9);  // and later entry 9
  const auto run = Read(module.bytes(), MapWithEntries());
  ASSERT_EQ(run->error, 0);
  EXPECT_EQ(Cell(*run, 0, 4, 3)[2], 103);
  EXPECT_EQ(Cell(*run, 0, 5, 3)[2], 112);
  EXPECT_EQ(Cell(*run, 6, 63, 3)[2], 112);
  EXPECT_EQ(Cell(*run, 7, 0, 3)[2], 109);
  EXPECT_EQ(Cell(*run, 19, 63, 3)[2], 109);
  for (int k : {0, 1, 2, 4, 8}) EXPECT_EQ(Cell(*run, 19, 63, k)[2], 100 + k) << k;
}

TEST(ReadHscModule, ReadsExactlyTwentyPatternsAsIfZerosWentOnForEver) {
  const InstrumentMap map = MapWithEntries();
  modules::HscModuleBuilder module(50);
  for (std::size_t i = 0; i < 51; ++i) module.SetOrder(i, static_cast<std::uint8_t>(i + 1));
  module.SetCell(6, 10, 2, 0x80, 20);  // channel 2 takes entry 20 in pattern 6
  module.SetCell(7, 3, 0, 33, 0);
  module.SetCell(20, 0, 0, 0x80, 127);  // past pattern 19: never read

  const struct {
    std::size_t length;
    bool orderRead;
  } cases[] = {{module.bytes().size(), true},
               {1587 + 7 * 1152 + 4 * 18, true},  // ends inside pattern 7
               {1587, true}};                     // ends after the order list
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = module.bytes();
    bytes.resize(c.length);
    const auto run = Read(bytes, map);
    ASSERT_EQ(run->error, 0);
    EXPECT_LE(run->bytesRead, 1587u + 20 * 1152);
    const auto& order = run->workspace.header.orderTable;
    EXPECT_EQ(order[50], c.orderRead ? 51 : 0) << c.length;
    EXPECT_EQ(order[51], 0x20);
    EXPECT_EQ(order[255], 0x20);
    const bool patternsRead = c.length > 1587;
    EXPECT_EQ(Cell(*run, 7, 3, 0)[0], patternsRead ? 11 : 255) << c.length;
    // Rows past the end are zero cells that keep the patches the last real row left.
    EXPECT_EQ(Cell(*run, 19, 63, 2)[0], 255);
    EXPECT_EQ(Cell(*run, 19, 63, 2)[2], patternsRead ? 120 : 102) << c.length;
    EXPECT_EQ(Cell(*run, 19, 63, 0)[2], 100);
    for (int p = 0; p < 20; ++p) {
      for (int r = 0; r < 64; ++r) {
        const auto& row = run->workspace.grid.patterns[p][r].bytes;
        for (std::size_t i = 27; i < 48; ++i) ASSERT_EQ(row[i], 0x20);
      }
    }
  }
}

TEST(ReadHscModule, WhatCannotBeAnHscModuleIsATypeMismatch) {
  const auto with = [](std::size_t length, std::size_t offset, std::string_view mark) {
    std::vector<std::uint8_t> bytes = modules::HscModuleBuilder(4).bytes();
    bytes.resize(length);
    std::copy(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
  };
  const std::size_t whole = 1587 + 4 * 1152;
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
    int error;
  } cases[] = {
      {"empty", {}, trackconv::kTypeMismatch},
      {"shorter than the instrument block", with(1000, 0, ""), trackconv::kTypeMismatch},
      {"one byte short of the order list", with(1586, 0, ""), trackconv::kTypeMismatch},
      {"instruments and order list only", with(1587, 0, ""), 0},
      {"a PRQ file", with(61785, 0, std::string_view("\0\0\0\0\0\0\x13\0\x12", 9)),
       trackconv::kTypeMismatch},
      {"the PRQ mark but its last byte", with(whole, 0, std::string_view("\0\0\0\0\0\0\x13\0\x11", 9)),
       0},
      {"an AMD module", with(whole, 1062, "<o\xEFQU\xEERoR"), trackconv::kTypeMismatch},
      {"an AMD module of the other mark", with(whole, 1062, "MaDoKaN96"),
       trackconv::kTypeMismatch},
      {"the AMD mark a byte later", with(whole, 1063, "MaDoKaN96"), 0},
      {"a MIDI file", with(whole, 0, "MThd"), trackconv::kTypeMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.bytes, MapWithEntries())->error, c.error) << c.label;
  }
}

TEST(ReadHscModule, APatchOutsideTheByteFailsAtTheFirstCellThatNeedsIt) {
  InstrumentMap map = MapWithEntries();
  map.entries[4] = 256;  // channel 4 starts with it
  modules::HscModuleBuilder module;
  EXPECT_EQ(Read(module.bytes(), map)->error, trackconv::kIllegalFunctionCall);
  module.SetCell(0, 0, 4, 0, 49);  // unless its first cell changes the patch first
  EXPECT_EQ(Read(module.bytes(), map)->error, 0);
  map.entries[20] = -1;
  module.SetCell(3, 3, 1, 0x80, 20);
  EXPECT_EQ(Read(module.bytes(), map)->error, trackconv::kIllegalFunctionCall);
  map.entries[12] = -5;  // entries 9-15 are set but never used
  map.entries[20] = 0;
  EXPECT_EQ(Read(module.bytes(), map)->error, 0);
}

TEST(SurveyHscModule, CountsNotesForTheEntryTheirChannelPlays) {
  // Channel 0 starts on entry 0; channel 1 changes to entry 5 (note byte with bit 7) and then,
  // in pattern 1, to entry 2 (effect 50); its notes after the change carry the new entry.
  modules::HscModuleBuilder module(2);
  module.SetCell(0, 0, 0, 40, 0);
  module.SetCell(0, 1, 0, 127, 0);  // 127 is no note
  module.SetCell(0, 0, 1, 0x80, 5);
  module.SetCell(0, 1, 1, 30, 0);
  module.SetCell(1, 0, 1, 31, 50);
  module.SetCell(1, 5, 1, 32, 0);
  const std::vector<std::uint8_t> bytes = module.bytes();
  trackconv::MemorySource source(bytes);
  const trackconv::InstrumentSurvey survey = SurveyHscModule(source);
  std::array<int, 128> notes{};
  notes[0] = 1;
  notes[5] = 1;
  notes[2] = 2;
  EXPECT_EQ(survey.notes, notes);
  EXPECT_FALSE(survey.hasNames);
}

TEST(RealSongs, TheHscListingCountsEachEntrysNotes) {
  // Counted by hand over patterns 0-19 with the carry; the order list ends at its first 0xFF.
  const struct {
    const char* name;
    const char* description;
    std::vector<std::pair<std::size_t, int>> notes;
  } cases[] = {
      {"SMKEREM.HSC",
       "HSC module, 20 patterns converted, 15 orders in the song",
       {{0, 599}, {4, 569}, {6, 224}, {7, 569}, {8, 149}, {9, 285}}},
      {"CRYSTAL2.HSC",
       "HSC module, 20 patterns converted, 19 orders in the song",
       {{0, 246},
        {1, 151},
        {2, 131},
        {3, 150},
        {4, 64},
        {6, 164},
        {7, 404},
        {8, 133},
        {9, 151},
        {10, 56}}},
  };
  for (const auto& c : cases) {
    const auto bytes = testing_support::SampleModule(c.name);
    if (!bytes) GTEST_SKIP() << "no sample modules at " << testing_support::SampleModulesPath();
    trackconv::MemorySource source(*bytes);
    const trackconv::InstrumentSurvey survey = SurveyHscModule(source);
    EXPECT_EQ(survey.description, c.description) << c.name;
    std::array<int, 128> notes{};
    for (const auto& [entry, count] : c.notes) notes[entry] = count;
    EXPECT_EQ(survey.notes, notes) << c.name;
  }
}

}  // namespace
}  // namespace adconvh
