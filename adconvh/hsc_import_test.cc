#include "adconvh/hsc_import.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/fatal.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/listing.h"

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
  return &run.workspace.song.grid.patterns[p][r].bytes[static_cast<std::size_t>(3 * k)];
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

TEST(ReadHscModule, AnEntrysMoveGoesWithTheChannelsPatch) {
  // Entries 100 + k; channel k starts with entry k. Entry 0 moves down 12, entry 2 up 24,
  // entry 3 up 48.
  InstrumentMap map = MapWithEntries();
  map.moves[0] = -12;
  map.moves[2] = 24;
  map.moves[3] = 48;
  modules::HscModuleBuilder module(1);
  module.SetCell(0, 0, 0, 40, 0);      // entry 0: 28
  module.SetCell(0, 1, 0, 0x80, 2);    // an instrument cell: entry 2
  module.SetCell(0, 2, 0, 110, 0);     // 134, an octave down into 1-126: 122
  module.SetCell(0, 3, 0, 127, 0);     // a key-off: no note, unmoved
  module.SetCell(0, 4, 0, 5, 48 + 3);  // an effect makes entry 3 the channel's: 53
  module.SetCell(0, 5, 0, 6, 0);       // 54
  module.SetCell(0, 0, 1, 3, 0);       // channel 1, entry 1 unmoved: 3
  module.SetCell(0, 6, 0, 0, 0);       // nothing: 0
  module.SetCell(0, 7, 0, 79, 0);      // 127, which reads as a key-off: an octave down, 115
  const struct {
    int row, channel;
    std::uint8_t key, patch;
  } cases[] = {{0, 0, 28, 100}, {2, 0, 122, 102}, {3, 0, 127, 102}, {4, 0, 53, 103},
               {5, 0, 54, 103}, {0, 1, 3, 101},   {6, 0, 0, 103},   {7, 0, 115, 103}};
  const auto run = Read(module.bytes(), map);
  ASSERT_EQ(run->error, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(Cell(*run, 0, c.row, c.channel)[1], c.key) << c.row << '/' << c.channel;
    EXPECT_EQ(Cell(*run, 0, c.row, c.channel)[2], c.patch) << c.row << '/' << c.channel;
  }
  // The preview plays the chip's note moved: note byte 40 (F-number 432 of block 3) is MIDI note
  // 52 unmoved, 40 with entry 0's move.
  EXPECT_EQ(run->workspace.song.play.cells[0][0][0].note, 40);
}

TEST(ReadHscModule, ReadsExactlyTwentyPatternsAsIfZerosWentOnForEver) {
  const InstrumentMap map = MapWithEntries();
  modules::HscModuleBuilder module(50);
  // The orders name patterns 1-19 only: nothing past the 20th is looked at.
  for (std::size_t i = 0; i < 51; ++i) module.SetOrder(i, static_cast<std::uint8_t>(i % 19 + 1));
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
    const auto& order = run->workspace.song.header.orderTable;
    EXPECT_EQ(order[50], c.orderRead ? 13 : 0) << c.length;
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
        const auto& row = run->workspace.song.grid.patterns[p][r].bytes;
        for (std::size_t i = 27; i < 48; ++i) ASSERT_EQ(row[i], 0x20);
      }
    }
  }
}

TEST(ReadHscModule, AModuleIsJudgedAsThePlayersJudgeOne) {
  // Built with `patterns` patterns, the order list's first bytes `orders` then 0xFF, one cell
  // (pattern, note byte, effect byte) set, and cut to `length` bytes (0: whole).
  const struct {
    const char* what;
    int patterns;
    std::vector<std::uint8_t> orders;
    int cellPattern;  // -1: none
    std::uint8_t note;
    std::uint8_t effect;
    std::size_t length;
    int error;
  } cases[] = {
      {"instruments and order list alone, no order", 0, {}, -1, 0, 0, 0, 0},
      {"instruments and order list alone, naming pattern 9", 0, {9}, -1, 0, 0, 0, 0},
      {"one byte more, no order", 1, {}, -1, 0, 0, 1588, 13},
      {"one lone note byte of a named pattern", 1, {0}, 0, 0x30, 0x07, 1588, 0},
      {"a named pattern starts in the file", 2, {1}, -1, 0, 0, 0, 0},
      {"the only named pattern starts past the end", 2, {5}, -1, 0, 0, 0, 13},
      {"a jump mark names no pattern", 2, {0x81}, -1, 0, 0, 0, 13},
      {"a named pattern starts at the last byte", 3, {2}, -1, 0, 0, 1587 + 2 * 1152 + 1, 0},
      {"effect 0x06", 1, {0}, 0, 0x30, 0x06, 0, 0},
      {"effect 0x07", 1, {0}, 0, 0x30, 0x07, 0, 13},
      {"effect 0x0F", 1, {0}, 0, 0x30, 0x0F, 0, 13},
      {"effect 0x10", 1, {0}, 0, 0x30, 0x10, 0, 0},
      {"effect 0x6F", 1, {0}, 0, 0x30, 0x6F, 0, 0},
      {"effect 0x70", 1, {0}, 0, 0x30, 0x70, 0, 13},
      {"effect 0x9F", 1, {0}, 0, 0x30, 0x9F, 0, 13},
      {"effect 0xA0", 1, {0}, 0, 0x30, 0xA0, 0, 0},
      {"note byte 0x7F, effect 0x80", 1, {0}, 0, 0x7F, 0x80, 0, 13},
      {"an instrument change names 0x07", 1, {0}, 0, 0x80, 0x07, 0, 0},
      {"an unknown effect in a pattern no order names", 2, {0}, 1, 0x30, 0x07, 0, 0},
      {"named after the list's end only", 2, {0, 0xFF, 1}, 1, 0x30, 0x07, 0, 0},
      {"named past the 20th, an unknown effect", 26, {0, 25}, 25, 0x30, 0x07, 0, 13},
      {"named past the 20th, every effect known", 26, {0, 25}, 25, 0x30, 0x10, 0, 0},
      {"only past the 20th, beyond the file's end", 21, {30}, -1, 0, 0, 0, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modules::HscModuleBuilder module(c.patterns);
    for (std::size_t i = 0; i < 51; ++i) {
      module.SetOrder(i, i < c.orders.size() ? c.orders[i] : std::uint8_t{0xFF});
    }
    if (c.cellPattern >= 0) module.SetCell(c.cellPattern, 7, 4, c.note, c.effect);
    std::vector<std::uint8_t> bytes = module.bytes();
    if (c.length != 0) bytes.resize(c.length);
    // Cut after its first byte, pattern 0's first cell is the set cell's note byte alone.
    if (c.length == 1588 && c.cellPattern == 0) bytes[1587] = c.note;
    EXPECT_EQ(Read(bytes, MapWithEntries())->error, c.error);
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
      {"the PRQ mark but its last byte",
       with(whole, 0, std::string_view("\0\0\0\0\0\0\x13\0\x11", 9)), 0},
      {"an AMD module", with(whole, 1062, "<o\xEFQU\xEERoR"), trackconv::kTypeMismatch},
      {"an AMD module of the other mark", with(whole, 1062, "MaDoKaN96"), trackconv::kTypeMismatch},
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

TEST(HscInstruments, TheRecordsRegistersInTheChipsOrder) {
  // Each register pair carrier first: 20, 40, 60, 80, then C0, then E0 of each, then the slide.
  const std::uint8_t record[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Each operator's character, level, attack and decay, sustain and release, waveform: the
  // modulator first, then the carrier, then C0.
  const trackconv::FmInstrument expected{{2, 4, 6, 8, 11}, {1, 3, 5, 7, 10}, 9};
  EXPECT_EQ(HscFmInstrument(record), expected);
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
  module.SetCell(0, 0, 2, 0x80, 7);  // channel 2 changes to entry 7 and plays no note
  const std::vector<std::uint8_t> bytes = module.bytes();
  trackconv::MemorySource source(bytes);
  const trackconv::InstrumentSurvey survey = SurveyHscModule(source);
  std::array<int, 128> notes{};
  notes[0] = 1;
  notes[5] = 1;
  notes[2] = 2;
  EXPECT_EQ(survey.notes, notes);
  EXPECT_FALSE(survey.hasNames);
  using trackconv::EntryUse;
  EXPECT_EQ(survey.uses[5], EntryUse::kNotes);
  EXPECT_EQ(survey.uses[7], EntryUse::kWithoutNotes);
  EXPECT_EQ(survey.uses[3], EntryUse::kChannelStart);  // channel 3 never changes
}

TEST(SurveyHscModule, TheRowsPastTheFilesEndAreCellsOfEachChannelsEntry) {
  // A file that ends after its order list still has 20 patterns of zero cells: each channel's
  // first entry is taken, at its start.
  modules::HscModuleBuilder module(1);
  std::vector<std::uint8_t> bytes = module.bytes();
  bytes.resize(1587);
  trackconv::MemorySource source(bytes);
  const trackconv::InstrumentSurvey survey = SurveyHscModule(source);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(survey.uses[k],
              k < 9 ? trackconv::EntryUse::kChannelStart : trackconv::EntryUse::kUnused)
        << k;
    EXPECT_EQ(survey.channels[k], k < 9 ? 1u << k : 0u) << k;
  }
  EXPECT_EQ(survey.module.patternsHeld, 0u);
}

TEST(RealSongs, TheHscListingCountsEachEntrysNotes) {
  // Counted from the PRQ file each song converts to with the table "0, 1, 2, ... 127" (each
  // cell's patch is then its entry): the cells with a note byte of 1-126, their channels and
  // lowest and highest key. The patterns from the file's size: 13,107 bytes hold 10 whole
  // patterns after the first 1,587; 11,956 bytes 9 and the start of a 10th. Copies from the
  // instrument block: in CRYSTAL2.HSC, of the entries played, record 8 is record 6.
  struct Entry {
    std::size_t entry;
    int notes;
    std::uint16_t channels;  // bit c: channel c + 1
    int lowest, highest;
  };
  const struct {
    const char* name;
    const char* description;
    std::vector<Entry> entries;
    std::vector<std::pair<std::size_t, std::size_t>> copies;
  } cases[] = {
      {"SMKEREM.HSC",
       "HSC module, 10 patterns converted, 15 orders in the song",
       {{0, 599, 0b111100000, 36, 53},
        {4, 569, 0b1, 12, 30},
        {6, 224, 0b1000, 12, 18},
        {7, 569, 0b10, 25, 25},
        {8, 149, 0b100, 13, 13},
        {9, 285, 0b10000, 24, 42}},
       {}},
      {"CRYSTAL2.HSC",
       "HSC module, 10 patterns converted, 19 orders in the song",
       {{0, 246, 0b11111, 3, 78},
        {1, 151, 0b11111, 13, 90},
        {2, 131, 0b10111, 11, 35},
        {3, 150, 0b11001, 11, 57},
        {4, 64, 0b10000, 25, 57},
        {6, 164, 0b1000000, 13, 51},
        {7, 404, 0b10100000, 1, 97},
        {8, 133, 0b100000000, 13, 97},
        {9, 151, 0b111100, 13, 90},
        {10, 56, 0b101100, 37, 47}},
       {{8, 6}}},
  };
  for (const auto& c : cases) {
    const auto bytes = testing_support::SampleModule(c.name);
    if (!bytes) GTEST_SKIP() << "no sample modules at " << testing_support::SampleModulesPath();
    trackconv::MemorySource source(*bytes);
    const trackconv::InstrumentSurvey survey = SurveyHscModule(source);
    EXPECT_EQ(trackconv::DescribeModule(survey.module), c.description) << c.name;
    std::array<int, 128> notes{};
    for (const Entry& e : c.entries) {
      notes[e.entry] = e.notes;
      EXPECT_EQ(survey.channels[e.entry], e.channels) << c.name << " " << e.entry;
      EXPECT_EQ(survey.lowestKey[e.entry], e.lowest) << c.name << " " << e.entry;
      EXPECT_EQ(survey.highestKey[e.entry], e.highest) << c.name << " " << e.entry;
    }
    EXPECT_EQ(survey.notes, notes) << c.name;
    testing_support::RecordingConsole console;
    trackconv::WriteInstrumentSurvey(c.name, survey, nullptr, console);
    std::size_t copies = 0;
    for (std::size_t at = 0; (at = console.text().find("same as ", at)) != std::string::npos;
         ++at) {
      if (std::isdigit(static_cast<unsigned char>(console.text()[at + 8]))) ++copies;
    }
    EXPECT_EQ(copies, c.copies.size()) << console.text();
    for (const auto& [entry, original] : c.copies) {
      EXPECT_EQ(survey.records[entry], survey.records[original]) << c.name;
    }
  }
}

TEST(HscListing, PatternsHeldRecordsAndCopies) {
  const struct {
    int patterns;
    std::size_t cutTo;  // 0: whole
    const char* description;
    std::uint8_t firstOrder = 0;
  } cases[] = {
      {4, 0, "HSC module, 4 patterns converted, 51 orders in the song"},
      {4, 1587 + 3 * 1152 + 1, "HSC module, 4 patterns converted, 51 orders in the song"},
      {0, 0, "HSC module, 0 patterns converted, 51 orders in the song"},
      {20, 0, "HSC module, 20 patterns converted, 51 orders in the song"},
      {21, 0, "HSC module, more than 20 patterns, 20 converted, 51 orders in the song"},
      // The orders naming the 20th pattern at most: the 21st still counts as held.
      {21, 0, "HSC module, more than 20 patterns, 20 converted, 51 orders in the song", 19},
  };
  for (const auto& c : cases) {
    modules::HscModuleBuilder module(c.patterns);
    module.SetOrder(0, c.firstOrder);
    std::vector<std::uint8_t> bytes = module.bytes();
    if (c.cutTo != 0) bytes.resize(c.cutTo);
    trackconv::MemorySource source(bytes);
    EXPECT_EQ(trackconv::DescribeModule(SurveyHscModule(source).module), c.description)
        << c.patterns;
  }
  // An order list that ends at once: no orders, and no pattern to hold.
  modules::HscModuleBuilder empty(0);
  empty.SetOrder(0, 0xFF);
  trackconv::MemorySource none(empty.bytes());
  EXPECT_EQ(trackconv::DescribeModule(SurveyHscModule(none).module),
            "HSC module, 0 patterns converted, 0 orders in the song");

  // Entry 0 a copy of nothing listed before it, entry 2 of entry 0, entry 1 one byte apart.
  modules::HscModuleBuilder module(1);
  module.SetOrder(0, 0);
  module.SetOrder(1, 0xFF);
  const std::uint8_t record[12] = {0x01, 0x01, 0x10, 0x00, 0xFF, 0xF0, 0x77, 0x77, 0x0C, 0, 0, 0};
  for (const std::size_t k : {0, 1, 2}) {
    for (std::size_t i = 0; i < 12; ++i) module.SetInstrumentByte(12 * k + i, record[i]);
  }
  module.SetInstrumentByte(12 * 1 + 11, 1);  // the slide byte counts too
  module.SetCell(0, 0, 0, 30, 0);            // channel 1 starts with entry 0
  module.SetCell(0, 1, 1, 40, 0);            // channel 2 with entry 1
  module.SetCell(0, 2, 2, 50, 0);            // channel 3 with entry 2
  trackconv::MemorySource source(module.bytes());
  const trackconv::InstrumentSurvey survey = SurveyHscModule(source);
  testing_support::RecordingConsole console;
  trackconv::WriteInstrumentSurvey("SONG.HSC", survey, nullptr, console);
  // Carrier 20 = 01, 40 = 10 (12 dB), 60 = FF (attack 15: full at once; decay 15), 80 = 77
  // (sustain 21 dB, release 7), C0 = 0C (feedback 6): percussive, so at 21 dB it is released
  // at rate 30, 408.96 ms for 96 dB: silent long before 500 ms.
  EXPECT_EQ(console.text(),
            "SONG.HSC: HSC module, 1 pattern converted, 1 order in the song\r\n"
            "  # notes channels  keys    sound             same as\r\n"
            "  0     1 1         30-30   short noisy\r\n"
            "  1     1 2         40-40   short noisy\r\n"
            "  2     1 3         50-50   short noisy       same as 0\r\n"
            // Channels 4-9 play nothing, and their cells still take entries 3-8.
            "  3     0 4         -       before any instrument change\r\n"
            "  4     0 5         -       before any instrument change\r\n"
            "  5     0 6         -       before any instrument change\r\n"
            "  6     0 7         -       before any instrument change\r\n"
            "  7     0 8         -       before any instrument change\r\n"
            "  8     0 9         -       before any instrument change\r\n");
}

}  // namespace
TEST(HscPlayRules, EachLevelGivesItsVelocityAndHoldsUntilTheNextInstrument) {
  // Effect byte 0xC0 + x (or 0xA0 + x) sets the carrier's level 4x (3x dB) whatever the
  // instrument's own, from its cell on, note or not, until the channel's next instrument. A
  // note's velocity is 127 x 10^(-0.75 s / 40) for the s steps that level lies below the
  // instrument's own (127 where it is as loud or louder); a note no level has touched sets none.
  const int velocities[16] = {127, 107, 90, 76, 64, 54, 45, 38, 32, 27, 23, 19, 16, 13, 11, 10};
  modules::HscModuleBuilder module(1);
  for (int x = 0; x < 16; ++x) module.SetCell(0, x, 0, 49, static_cast<std::uint8_t>(0xC0 + x));
  module.SetCell(0, 16, 0, 49, 0);         // held: level 60 still, velocity 10
  module.SetCell(0, 17, 0, 0x80, 1);       // instrument 1, at its own level (its carrier at 8)
  module.SetCell(0, 18, 0, 49, 0);         // none set
  module.SetCell(0, 19, 0, 0, 0xC5);       // level 20, without a note: 12 steps below 8
  module.SetCell(0, 20, 0, 49, 0);         // 127 x 10^(-9/40): 76
  module.SetCell(0, 21, 0, 49, 0xA1);      // level 4, louder than 8: 127
  module.SetCell(0, 22, 0, 49, 0x30 + 1);  // an instrument event: entry 1, its own level again
  module.SetInstrumentByte(12 + 2, 8);
  const auto run = Read(module.bytes(), InstrumentMap{});
  ASSERT_EQ(run->error, 0);
  const auto velocity = [&](int row) {
    return run->workspace.song.play.cells[0][static_cast<std::size_t>(row)][0].velocity;
  };
  for (int x = 0; x < 16; ++x) EXPECT_EQ(velocity(x), velocities[x]) << x;
  EXPECT_EQ(velocity(16), 10);
  EXPECT_EQ(velocity(18), 0);
  EXPECT_EQ(velocity(20), 76);
  EXPECT_EQ(velocity(21), 127);
  EXPECT_EQ(velocity(22), 0);
}

TEST(HscPlayRules, EachFlowEffectGivesItsRowFlow) {
  // Effect byte 0x01 breaks to row 0 of the next order, 0xDn goes on at order n + 1, 0xFn sets
  // n + 1 ticks a row; the effect works on a cell without a note too.
  struct Case {
    std::uint8_t effect;
    std::uint8_t breakToRow, jumpToOrder, speed;
  };
  constexpr std::uint8_t kNone = trackconv::RowFlow::kNone;
  const Case cases[] = {
      {0x01, 0, kNone, 0},      {0xD0, kNone, 1, 0},     {0xD2, kNone, 3, 0},
      {0xDF, kNone, 16, 0},     {0xF0, kNone, kNone, 1}, {0xF4, kNone, kNone, 5},
      {0xFF, kNone, kNone, 16}, {0x02, kNone, kNone, 0},
  };
  modules::HscModuleBuilder module(1);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    module.SetCell(0, static_cast<int>(k), 1, 0, cases[k].effect);
  }
  const auto run = Read(module.bytes(), InstrumentMap{});
  ASSERT_EQ(run->error, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const trackconv::RowFlow& flow = run->workspace.song.play.rows[0][k];
    EXPECT_EQ(flow.breakToRow, cases[k].breakToRow) << +cases[k].effect;
    EXPECT_EQ(flow.jumpToOrder, cases[k].jumpToOrder) << +cases[k].effect;
    EXPECT_EQ(flow.speed, cases[k].speed) << +cases[k].effect;
  }
}

TEST(HscPlayRules, EachNoteGivesTheMidiNoteNearestItsPitch) {
  // Note byte n plays F-number {363, 385, ...}[(n - 1) % 12] in block (n - 1) / 12, raised by
  // the instrument's fine tune (its last byte's high nibble) and by the cell's slide (0x1x up,
  // 0x2x down); the MIDI note nearest F-number x 49,716 Hz / 2^(20 - block), worked out here.
  struct Case {
    int channel;  // channel k plays entry k: 0 without fine tune, 1 tuned 13, 2 tuned 14
    std::uint8_t noteByte, effect, midiNote;
  };
  const Case cases[] = {
      {0, 1, 0x00, 13},    // 363: 12.89
      {0, 2, 0x00, 14},    // 385: 13.90
      {0, 2, 0x1D, 14},    // 398: 14.48
      {0, 2, 0x1E, 15},    // 399: 14.52
      {0, 2, 0x2F, 13},    // 370: 13.22
      {1, 2, 0x00, 14},    // 398
      {2, 2, 0x00, 15},    // 399
      {0, 49, 0x00, 61},   // 363 in block 4: 60.89
      {0, 96, 0x00, 108},  // 686 in block 7: 107.91
      {0, 96, 0x2F, 108},  // 671 in block 7: 107.52
      // Next to the half-way points, so that an F-number of the table one off is heard.
      {0, 1, 0x1D, 13},   // 376: 13.496
      {0, 1, 0x29, 12},   // 354: 12.452
      {0, 4, 0x1F, 16},   // 447: 16.490
      {0, 4, 0x2A, 15},   // 422: 15.494
      {1, 12, 0x1A, 24},  // 686 + 13 + 10 = 709: 24.476
      // Each of the octave's other F-numbers on both sides of a half-way point.
      {0, 1, 0x28, 13},   // 355: 12.501
      {0, 3, 0x1E, 15},   // 422: 15.494
      {0, 3, 0x1F, 16},   // 423: 15.535
      {0, 4, 0x29, 16},   // 423: 15.535
      {0, 5, 0x2B, 16},   // 447: 16.490
      {0, 5, 0x2A, 17},   // 448: 16.529
      {0, 6, 0x2C, 17},   // 473: 17.469
      {0, 6, 0x2B, 18},   // 474: 17.506
      {0, 7, 0x2C, 18},   // 502: 18.4993
      {0, 7, 0x2B, 19},   // 503: 18.534
      {0, 8, 0x2D, 19},   // 531: 19.472
      {0, 8, 0x2C, 20},   // 532: 19.504
      {0, 9, 0x2E, 20},   // 563: 20.485
      {0, 9, 0x2D, 21},   // 564: 20.515
      {0, 10, 0x2E, 21},  // 597: 21.4998
      {0, 10, 0x2D, 22},  // 598: 21.529
      {0, 11, 0x2F, 22},  // 632: 22.486
      {0, 11, 0x2E, 23},  // 633: 22.514
  };
  modules::HscModuleBuilder module(1);
  module.SetInstrumentByte(12 + 11, 0xD0);
  module.SetInstrumentByte(24 + 11, 0xE0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    module.SetCell(0, static_cast<int>(k), cases[k].channel, cases[k].noteByte, cases[k].effect);
  }
  const auto run = Read(module.bytes(), InstrumentMap{});
  ASSERT_EQ(run->error, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto channel = static_cast<std::size_t>(cases[k].channel);
    EXPECT_EQ(run->workspace.song.play.cells[0][k][channel].note, cases[k].midiNote) << k;
  }
}

}  // namespace adconvh
