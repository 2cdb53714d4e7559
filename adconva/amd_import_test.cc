#include "adconva/amd_import.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

#include "tests/module_builder.h"
#include "tests/test_support.h"
#include "trackconv/fatal.h"
#include "trackconv/instrument_survey.h"
#include "trackconv/listing.h"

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
      {0x00, 0x00, 0x16, {11, 37, 100}},  // pitch 1 (C), octave 3
      {0x00, 0x00, 0x10, {11, 1, 100}},   // pitch 1, octave 0: key 1, the lowest note
      {0x00, 0x00, 0xC0, {11, 12, 100}},  // pitch 12 is B
      {0x00, 0x00, 0xD4, {11, 36, 100}},  // pitch 13 counts as 12: octave 2, B
      {0x00, 0x00, 0xF0, {11, 12, 100}},  // pitch 15 counts as 12
      {0x00, 0x00, 0xBE, {11, 95, 100}},  // pitch 11, octave 7
      {0x00, 0x00, 0xCE, {11, 96, 100}},  // pitch 12, octave 7: the highest key
      {0x00, 0x00, 0x0E, {0, 0, 100}},    // pitch 0 is no note, whatever the octave holds
      {0x00, 0x06, 0x0E, {10, 0, 100}},   // ... and the effects still give their commands
      {0x18, 0x04, 0x0E, {19, 0, 100}},   //
      {0x00, 0x00, 0x01, {0, 0, 116}},    // key 0; the fifth instrument bit picks entry 16
      {0x00, 0x06, 0x00, {10, 0, 100}},   // effect 6 with key 0
      {0x00, 0x06, 0x47, {10, 40, 116}},  // effect 6 with key 40 (pitch 4, octave 3)
      {0x07, 0x04, 0x00, {16, 0, 100}},   // effect 4: 16 + (b1 >> 3)
      {0xFF, 0x04, 0x47, {47, 40, 116}}, {0x80, 0x04, 0x00, {32, 0, 100}},
      {0xFF, 0x05, 0x47, {11, 40, 116}},  // other effects give no command; parameter unused
      {0x00, 0xF3, 0x01, {0, 0, 131}},    // instrument 15 + 16 = 31
      {0x00, 0x70, 0x84, {11, 32, 107}},  // key 32 (octave 2, pitch 8) is stored like any other
  };
  const InstrumentMap map = MapWithEntries();
  for (const auto& c : cases) {
    // A channel that has named no instrument yet: the cell's own number, or 0.
    AmdChannelInstruments fresh;
    const AmdCell source{c.b1, c.b2, c.b3};
    const NoteCell cell = TranslateAmdCell(source, TakeAmdInstrument(0, source, fresh), map);
    EXPECT_EQ(cell.command, c.expected.command)
        << int(c.b1) << ' ' << int(c.b2) << ' ' << int(c.b3);
    EXPECT_EQ(cell.key, c.expected.key) << int(c.b1) << ' ' << int(c.b2) << ' ' << int(c.b3);
    EXPECT_EQ(cell.patch, c.expected.patch) << int(c.b1) << ' ' << int(c.b2) << ' ' << int(c.b3);
  }
}

struct ModuleRun {
  int error = 0;
  trackconv::Workspace workspace;
  AmdPatterns store;
};

std::unique_ptr<ModuleRun> Read(const std::vector<std::uint8_t>& bytes, const InstrumentMap& map) {
  auto run = std::make_unique<ModuleRun>();
  run->workspace.instruments = map;
  trackconv::MemorySource source(bytes);
  try {
    ReadAmdModule(run->workspace, run->store, source);
  } catch (const trackconv::FatalError& error) {
    run->error = error.number;
  }
  return run;
}

bool PatternIsZero(const trackconv::Workspace& workspace, int p) {
  for (const auto& row : workspace.song.grid.patterns[p]) {
    for (const auto byte : row.bytes) {
      if (byte != 0) return false;
    }
  }
  return true;
}

bool PatternIsConverted(const trackconv::Workspace& workspace, int p) {
  for (const auto& row : workspace.song.grid.patterns[p]) {
    for (std::size_t i = 27; i < 48; ++i) {
      if (row.bytes[i] != 0x20) return false;
    }
  }
  return true;
}

NoteCell GridCell(const trackconv::Workspace& workspace, int p, int r, int c) {
  const auto& bytes = workspace.song.grid.patterns[p][r].bytes;
  const auto k = static_cast<std::size_t>(3 * c);
  return {bytes[k], bytes[k + 1], bytes[k + 2]};
}

// `patterns` patterns; the first cell of pattern p plays key 13 + p % 12.
modules::AmdModuleBuilder NumberedModule(int patterns, std::uint8_t version = 16) {
  modules::AmdModuleBuilder module(patterns, version);
  for (std::size_t i = 0; i < 128; ++i) module.SetOrder(i, static_cast<std::uint8_t>(i));
  for (int p = 0; p < patterns; ++p) module.SetCell(p, 0, 0, {p % 12 + 1, 1, 0, 0, 0});
  return module;
}

TEST(ReadAmdModule, ConvertsPatternsUpToTheLastTheHeaderNames) {
  const struct {
    int lastPattern;
    std::uint8_t version;
    int converted;
  } cases[] = {{0, 16, 1}, {3, 16, 4}, {17, 16, 18}, {19, 16, 20}, {24, 16, 20},
               {0, 17, 1}, {3, 17, 4}, {19, 17, 20}, {24, 17, 20}};
  const InstrumentMap map = MapWithEntries();
  for (const auto& c : cases) {
    const modules::AmdModuleBuilder module = NumberedModule(c.lastPattern + 1, c.version);
    // Version 17 is the same song packed into shared tracks.
    const std::vector<std::uint8_t> bytes =
        c.version == 17 ? module.PackedBytes().value() : module.bytes();
    const auto run = Read(bytes, map);
    ASSERT_EQ(run->error, 0);
    const auto& header = run->workspace.song.header;
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(header.orderTable[i], i);
    for (std::size_t i = 128; i < 256; ++i) EXPECT_EQ(header.orderTable[i], 0x20);
    for (int p = 0; p < 20; ++p) {
      SCOPED_TRACE(testing::Message() << "last " << c.lastPattern << " version " << int(c.version)
                                      << " pattern " << p);
      if (p < c.converted) {
        EXPECT_TRUE(PatternIsConverted(run->workspace, p));
        EXPECT_EQ(run->workspace.song.grid.patterns[p][0].bytes[1], 13 + p % 12);
      } else {
        EXPECT_TRUE(PatternIsZero(run->workspace, p));
      }
    }
  }
}

TEST(ReadAmdModule, ReadsAsIfZeroBytesWentOnForEver) {
  const InstrumentMap map = MapWithEntries();
  // Ending inside a row of pattern 1: the rest are zero cells, which play the channel's
  // instrument (1 on channel 0, none named on channel 1).
  modules::AmdModuleBuilder module = NumberedModule(3);
  module.SetCell(1, 10, 0, {5, 2, 1, 0, 0});
  std::vector<std::uint8_t> bytes = module.bytes();
  bytes.resize(1072 + 1728 + 27 * 10 + 3);
  const auto run = Read(bytes, map);
  EXPECT_EQ(run->error, 0);
  const auto& row = run->workspace.song.grid.patterns[1][10].bytes;
  EXPECT_EQ(row[0], 11);
  EXPECT_EQ(row[1], 29);
  EXPECT_EQ(row[2], 101);
  EXPECT_EQ(row[3], 0);
  EXPECT_EQ(row[5], 100);
  EXPECT_EQ(run->workspace.song.grid.patterns[1][11].bytes[2], 101);
  EXPECT_EQ(run->workspace.song.grid.patterns[2][63].bytes[2], 101);
  EXPECT_EQ(run->workspace.song.grid.patterns[2][63].bytes[5], 100);
  EXPECT_TRUE(PatternIsConverted(run->workspace, 2));
}

TEST(ReadAmdModule, AFileThatIsNoAmdModuleIsATypeMismatch) {
  const InstrumentMap map = MapWithEntries();
  std::vector<std::uint8_t> cutInsideTheHeader = NumberedModule(3).bytes();
  cutInsideTheHeader.resize(1071);
  // An HSC module's first bytes, a TAB file, a MIDI file.
  std::vector<std::uint8_t> hsc(1536 + 51 + 1152, 0);
  std::vector<std::uint8_t> tab;
  for (int i = 0; i < 200; ++i) tab.insert(tab.end(), {'4', '8', ',', ' ', '7', '3', '\r', '\n'});
  std::vector<std::uint8_t> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
  midi.resize(2000, 0x90);
  const struct {
    const char* label;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut before the version byte", cutInsideTheHeader},
      {"version 15", NumberedModule(3, 15).bytes()},
      {"version 18", NumberedModule(3, 18).bytes()},
      {"version 0", NumberedModule(3, 0).bytes()},
      {"HSC", hsc},
      {"TAB", tab},
      {"MIDI", midi},
  };
  for (const auto& c : cases) {
    const auto run = Read(c.bytes, map);
    EXPECT_EQ(run->error, trackconv::kTypeMismatch) << c.label;
    EXPECT_TRUE(PatternIsZero(run->workspace, 0)) << c.label;
  }
}

TEST(ReadAmdModule, TheOrderTableHoldsTheOrdersTheSongPlays) {
  // Orders 7, 6, 5, ... in the list; byte 932 says how many of them the song plays.
  const struct {
    std::uint8_t songLength;
    std::size_t ordersCopied;
  } cases[] = {{0, 128}, {1, 1}, {4, 4}, {127, 127}, {128, 128}, {129, 128}, {255, 128}};
  for (const std::uint8_t version : {16, 17}) {
    for (const auto& c : cases) {
      modules::AmdModuleBuilder module(2);
      for (std::size_t i = 0; i < 128; ++i)
        module.SetOrder(i, static_cast<std::uint8_t>(7 - i % 8));
      module.SetSongLength(c.songLength);
      const std::vector<std::uint8_t> bytes =
          version == 17 ? module.PackedBytes().value() : module.bytes();
      const auto run = Read(bytes, MapWithEntries());
      ASSERT_EQ(run->error, 0);
      const auto& orders = run->workspace.song.header.orderTable;
      for (std::size_t i = 0; i < 256; ++i) {
        const int expected = i < c.ordersCopied ? static_cast<int>(7 - i % 8) : 0x20;
        ASSERT_EQ(orders[i], expected)
            << "version " << int(version) << " length " << int(c.songLength) << " order " << i;
      }
    }
  }
}

TEST(ReadAmdModule, InstrumentZeroPlaysTheChannelsInstrument) {
  // Channel 0 names instrument 3 in pattern 0 and 5 in pattern 1; channel 1 never names one;
  // channel 2 names 31 (the fifth bit) on a cell without a note.
  modules::AmdModuleBuilder module(3);
  module.SetCell(0, 0, 0, {1, 2, 0, 0, 0});        // before any instrument: entry 0
  module.SetCell(0, 1, 0, {2, 2, 3, 0, 0});        // names 3
  module.SetCell(0, 2, 0, {3, 2, 0, 6, 0});        // 3, whatever the command
  module.SetCell(1, 5, 0, {4, 2, 0, 0, 0});        // 3, carried into the next pattern
  module.SetCell(1, 6, 0, {5, 2, 5, 0, 0});        // names 5
  module.SetCellBytes(0, 3, 1, 0x00, 0x00, 0x58);  // pitch 5, octave 4, instrument 0
  module.SetCell(0, 0, 2, {0, 0, 31, 0, 0});       // names 31 without a note
  module.SetCell(0, 9, 2, {6, 3, 0, 0, 0});
  const struct {
    int pattern, row, channel;
    NoteCell expected;
  } cases[] = {
      {0, 0, 0, {11, 25, 100}}, {0, 1, 0, {11, 26, 103}}, {0, 2, 0, {10, 27, 103}},
      {0, 3, 0, {0, 0, 103}},   {1, 5, 0, {11, 28, 103}}, {1, 6, 0, {11, 29, 105}},
      {2, 63, 0, {0, 0, 105}},  {0, 3, 1, {11, 53, 100}}, {2, 0, 1, {0, 0, 100}},
      {0, 0, 2, {0, 0, 131}},   {0, 9, 2, {11, 42, 131}}, {1, 0, 2, {0, 0, 131}},
  };
  // The same song stored row after row and packed plays the same instruments, in the cells
  // above and in every other.
  const auto unpacked = Read(module.bytes(), MapWithEntries());
  const auto packed = Read(module.PackedBytes().value(), MapWithEntries());
  EXPECT_EQ(std::memcmp(&packed->workspace.song.grid, &unpacked->workspace.song.grid,
                        sizeof(trackconv::PatternGrid)),
            0);
  for (const auto* run : {unpacked.get(), packed.get()}) {
    ASSERT_EQ(run->error, 0);
    for (const auto& c : cases) {
      const NoteCell got = GridCell(run->workspace, c.pattern, c.row, c.channel);
      EXPECT_TRUE(got.command == c.expected.command && got.key == c.expected.key &&
                  got.patch == c.expected.patch)
          << (run == packed.get() ? "packed " : "") << c.pattern << '/' << c.row << '/' << c.channel
          << " holds " << int(got.command) << ' ' << int(got.key) << ' ' << int(got.patch);
    }
  }
}

TEST(ReadAmdModule, AnEntrysMoveGoesWithItsPatch) {
  // Entries 100 + k, moved: entry 0 up 1, entry 3 up an octave, entry 5 down 30, entry 6 up 40.
  InstrumentMap map = MapWithEntries();
  map.moves[0] = 1;
  map.moves[3] = 12;
  map.moves[5] = -30;
  map.moves[6] = 40;
  map.moves[7] = 21;
  modules::AmdModuleBuilder module(2);
  module.SetCell(0, 0, 0, {1, 2, 0, 0, 0});   // key 25, entry 0: 26
  module.SetCell(0, 1, 0, {2, 2, 3, 0, 0});   // key 26, entry 3: 38
  module.SetCell(0, 2, 0, {3, 2, 0, 6, 0});   // instrument 0 keeps entry 3; command 10: 39
  module.SetCell(1, 5, 0, {5, 2, 5, 0, 0});   // key 29, entry 5: -1, an octave up: 11 (MIDI 10)
  module.SetCell(0, 4, 1, {12, 7, 6, 0, 0});  // key 96, entry 6: 136, two octaves down: 124
  module.SetCell(0, 9, 1, {0, 0, 6, 0, 0});   // no note: key 0 stays
  module.SetCell(0, 5, 2, {12, 7, 7, 0, 0});  // key 96 (MIDI 107), entry 7: MIDI 128, so 116
  const struct {
    int pattern, row, channel;
    NoteCell expected;
    std::uint8_t preview;  // the MIDI note: the chip's note (key + 11) moved, in 1-127
  } cases[] = {
      {0, 0, 0, {11, 26, 100}, 37},   {0, 1, 0, {11, 38, 103}, 49},   {0, 2, 0, {10, 39, 103}, 50},
      {1, 5, 0, {11, 11, 105}, 10},   {0, 4, 1, {11, 124, 106}, 123}, {0, 9, 1, {0, 0, 106}, 0},
      {0, 5, 2, {11, 117, 107}, 116},
  };
  const auto run = Read(module.bytes(), map);
  ASSERT_EQ(run->error, 0);
  for (const auto& c : cases) {
    const NoteCell got = GridCell(run->workspace, c.pattern, c.row, c.channel);
    EXPECT_TRUE(got.command == c.expected.command && got.key == c.expected.key &&
                got.patch == c.expected.patch)
        << c.pattern << '/' << c.row << '/' << c.channel << " holds " << int(got.command) << ' '
        << int(got.key) << ' ' << int(got.patch);
    EXPECT_EQ(run->workspace.song.play.cells[c.pattern][c.row][c.channel].note, c.preview);
  }
}

TEST(ReadAmdModule, APatchOutsideTheByteFailsOnlyWhereACellNeedsIt) {
  InstrumentMap map = MapWithEntries();
  map.entries[7] = 256;
  map.entries[8] = -1;
  modules::AmdModuleBuilder module = NumberedModule(21);
  module.SetCell(20, 0, 0, {0, 0, 7, 0, 0});  // pattern 20 is never read
  EXPECT_EQ(Read(module.bytes(), map)->error, 0);
  EXPECT_EQ(Read(module.PackedBytes().value(), map)->error, 0);

  module.SetCell(4, 9, 3, {0, 0, 8, 0, 0});
  EXPECT_EQ(Read(module.bytes(), map)->error, trackconv::kIllegalFunctionCall);
  EXPECT_EQ(Read(module.PackedBytes().value(), map)->error, trackconv::kIllegalFunctionCall);

  // Every zero cell of a channel that has named no instrument needs entry 0; once each channel
  // names one in its first row, nothing does.
  map.entries[0] = 300;
  modules::AmdModuleBuilder named(1);
  EXPECT_EQ(Read(named.bytes(), map)->error, trackconv::kIllegalFunctionCall);
  for (int c = 0; c < 9; ++c) named.SetCell(0, 0, c, {0, 0, 2, 0, 0});
  EXPECT_EQ(Read(named.bytes(), map)->error, 0);
  // A later cell naming the bad instrument needs it, even without a note.
  named.SetCell(0, 40, 6, {0, 0, 7, 0, 0});
  EXPECT_EQ(Read(named.bytes(), map)->error, trackconv::kIllegalFunctionCall);
}

// Packed modules. The cells a fixture must give are written out as source bytes: a cell not
// listed must be three zero bytes.
struct ExpectedCell {
  int pattern, row, channel;
  std::uint8_t b1, b2, b3;
};

void ExpectStoredCells(const ModuleRun& run, int patterns, std::vector<ExpectedCell> expected,
                       const std::string& label) {
  for (int p = 0; p < patterns; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 9; ++c) {
        AmdCell want{0, 0, 0};
        for (const ExpectedCell& e : expected) {
          if (e.pattern == p && e.row == r && e.channel == c) want = {e.b1, e.b2, e.b3};
        }
        const AmdCell got = run.store.patterns[p][r].cells[c];
        EXPECT_TRUE(got.b1 == want.b1 && got.b2 == want.b2 && got.b3 == want.b3)
            << label << ": pattern " << p << " row " << r << " channel " << c << " holds "
            << int(got.b1) << ' ' << int(got.b2) << ' ' << int(got.b3);
      }
    }
  }
}

TEST(ReadPackedAmd, TracksAreSharedAndAnEntryWithoutATrackIsEmpty) {
  modules::PackedAmdBuilder module(1);
  module.SetOrder(0, 1);
  for (const auto& [p, c] : {std::pair{0, 0}, {0, 1}, {1, 3}}) module.SetTrackOf(p, c, 5);
  module.SetTrackOf(0, 2, 9);  // no track 9 is stored; all other entries name track 0
  module.AddTrack(5, {0x10, 0x17, 0x16, 0x80 | 62, 0x02, 0x24, 0x46});
  const auto run = Read(module.bytes(), MapWithEntries());
  ASSERT_EQ(run->error, 0);
  EXPECT_EQ(run->workspace.song.header.orderTable[0], 1);

  // Row 0: parameter 8, instrument 1, effect 7, pitch 1, octave 3. Row 63: effect 4, key 40.
  // The rows between play the channel's instrument: 1 after row 0 where the track is, and in
  // pattern 1 the one channel 0 was left with (2); entry 0 where no instrument was named.
  const NoteCell first{11, 37, 101}, last{16, 40, 102}, empty{0, 0, 100};
  const NoteCell carried1{0, 0, 101}, carried2{0, 0, 102};
  const struct {
    int pattern, channel;
    NoteCell row0, between, row63;
  } cases[] = {{0, 0, first, carried1, last}, {0, 1, first, carried1, last},
               {1, 3, first, carried1, last}, {0, 2, empty, empty, empty},
               {0, 8, empty, empty, empty},   {1, 0, carried2, carried2, carried2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " channel " << c.channel);
    for (int r = 0; r < 64; ++r) {
      const NoteCell want = r == 0 ? c.row0 : r == 63 ? c.row63 : c.between;
      const NoteCell got = GridCell(run->workspace, c.pattern, r, c.channel);
      EXPECT_TRUE(got.command == want.command && got.key == want.key && got.patch == want.patch)
          << "row " << r;
    }
  }
  EXPECT_TRUE(PatternIsConverted(run->workspace, 1));
  EXPECT_TRUE(PatternIsZero(run->workspace, 2));
}

TEST(ReadPackedAmd, EmptyRunsEndAtTheLastRow) {
  // Each track is followed by the next, so a track read one byte too long or too short
  // spoils the ones after it.
  modules::PackedAmdBuilder module(0);
  for (int c = 0; c < 5; ++c) module.SetTrackOf(0, c, static_cast<std::uint16_t>(c + 1));
  module.AddTrack(1, {0x01, 0x10, 0x20, 0xFF});                         // 127 rows: ends at row 63
  module.AddTrack(2, {0x80, 0x02, 0x03, 0x04, 0x80 | 63});              // a run of 0 uses no row
  module.AddTrack(3, {0xFF});                                           // all 64 rows empty
  module.AddTrack(4, {0x80 | 62, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});  // events to the end
  module.AddTrack(5, {0x80 | 10, 0x7F, 0xFF, 0xFF, 0x80 | 70});  // crosses row 63 from row 11
  const auto run = Read(module.bytes(), MapWithEntries());
  ASSERT_EQ(run->error, 0);
  ExpectStoredCells(*run, 1,
                    {{0, 0, 0, 0x01, 0x10, 0x20},
                     {0, 0, 1, 0x02, 0x03, 0x04},
                     {0, 62, 3, 0x01, 0x02, 0x03},
                     {0, 63, 3, 0x04, 0x05, 0x06},
                     {0, 10, 4, 0x7F, 0xFF, 0xFF}},
                    "runs");
}

TEST(ReadPackedAmd, ATrackAcrossTheReadersBufferReadsAsAnyOther) {
  // The file is read ahead 32 KB at a time: after the header (1,072 bytes), the table of one
  // pattern (18) and the count (2), 163 unnamed tracks of 64 cells (194 bytes each) fill all
  // but 54 bytes of the first 32 KB. Track 1's number takes 2 of them and its first 17 cells
  // 51: its 18th event starts at the last byte of the 32 KB. Either a cell there, with two bytes
  // after the 32 KB, or a run of one empty row there and a run of two right after the 32 KB.
  for (const bool runs : {false, true}) {
    SCOPED_TRACE(runs ? "runs" : "a cell");
    modules::PackedAmdBuilder module(0);
    module.SetTrackOf(0, 0, 1);
    module.SetTrackOf(0, 1, 2);
    std::vector<std::uint8_t> full;
    for (int r = 0; r < 64; ++r) full.insert(full.end(), {0x01, 0x02, 0x03});
    for (std::uint16_t t = 0; t < 163; ++t) {
      module.AddTrack(static_cast<std::uint16_t>(100 + t), full);
    }
    std::vector<std::uint8_t> first;
    std::vector<ExpectedCell> expected;
    for (int r = 0; r < 20; ++r) {
      if (runs && r == 17) {
        first.insert(first.end(), {0x80 | 1, 0x80 | 2});  // rows 17, then 18 and 19, empty
        r = 19;
        continue;
      }
      const auto b1 = static_cast<std::uint8_t>(r + 1);
      first.insert(first.end(), {b1, 0x10, 0x24});
      expected.push_back({0, r, 0, b1, 0x10, 0x24});
    }
    first.push_back(0x80 | 44);
    module.AddTrack(1, first);
    module.AddTrack(2, {0x05, 0x06, 0x07, 0x80 | 63});
    expected.push_back({0, 0, 1, 0x05, 0x06, 0x07});
    const std::vector<std::uint8_t> bytes = module.bytes();
    ASSERT_EQ(bytes[32767], runs ? 0x81 : 18) << "the last byte of the first 32 KB";
    const auto run = Read(bytes, MapWithEntries());
    ASSERT_EQ(run->error, 0);
    ExpectStoredCells(*run, 1, expected, "across the buffer");
  }
}

TEST(ReadPackedAmd, TheLaterTrackOfANumberCountsAndUnnamedTracksAreDropped) {
  modules::PackedAmdBuilder module(24);
  module.SetTrackOf(0, 0, 3);
  module.SetTrackOf(19, 8, 4);
  module.SetTrackOf(22, 0, 6);  // pattern 22 has no place in the grid
  module.AddTrack(3, {0x01, 0x02, 0x03, 0x80 | 63});
  module.AddTrack(6, {0x0A, 0x0B, 0x0C, 0x80 | 63});
  module.AddTrack(4, {0x21, 0x22, 0x23, 0x80 | 63});
  module.AddTrack(77, {0x0D, 0x0E, 0x0F, 0x80 | 63});  // no entry names it
  module.AddTrack(3, {0x81, 0x04, 0x05, 0x06, 0x80 | 62});
  const auto run = Read(module.bytes(), MapWithEntries());
  ASSERT_EQ(run->error, 0);
  ExpectStoredCells(*run, 20, {{0, 1, 0, 0x04, 0x05, 0x06}, {19, 0, 8, 0x21, 0x22, 0x23}},
                    "repeated number");
}

TEST(ReadPackedAmd, AFileCutShortKeepsWhatItHolds) {
  // Header, then the table of one pattern (18 bytes), the count, and two tracks.
  modules::PackedAmdBuilder module(0);
  module.SetTrackOf(0, 1, 1);
  module.AddTrack(0, {0x01, 0x02, 0x03, 0x80 | 63});
  module.AddTrack(1, {0x80 | 4, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x80 | 58});
  const std::vector<std::uint8_t> whole = module.bytes();
  constexpr std::size_t kTable = 1072, kCount = kTable + 18, kFirst = kCount + 2;
  constexpr std::size_t kSecond = kFirst + 2 + 4;
  const std::vector<ExpectedCell> firstTrack = {
      {0, 0, 0, 0x01, 0x02, 0x03}, {0, 0, 2, 0x01, 0x02, 0x03}, {0, 0, 3, 0x01, 0x02, 0x03},
      {0, 0, 4, 0x01, 0x02, 0x03}, {0, 0, 5, 0x01, 0x02, 0x03}, {0, 0, 6, 0x01, 0x02, 0x03},
      {0, 0, 7, 0x01, 0x02, 0x03}, {0, 0, 8, 0x01, 0x02, 0x03}};
  const auto withFirst = [&](std::vector<ExpectedCell> more) {
    more.insert(more.end(), firstTrack.begin(), firstTrack.end());
    return more;
  };
  const struct {
    const char* label;
    std::size_t length;
    std::vector<ExpectedCell> expected;
  } cases[] = {
      {"whole", whole.size(),
       withFirst({{0, 4, 1, 0x11, 0x12, 0x13}, {0, 5, 1, 0x21, 0x22, 0x23}})},
      // Cut before the count: no track is read, every channel is empty.
      {"inside the table", kTable + 3, {}},
      {"inside the first track number", kFirst + 1, {}},
      {"after the first track number", kFirst + 2, {}},
      {"inside the second track number", kSecond + 1, firstTrack},
      {"inside an event", kSecond + 2 + 1 + 3 + 2,
       withFirst({{0, 4, 1, 0x11, 0x12, 0x13}, {0, 5, 1, 0x21, 0x22, 0x00}})},
      {"after an event", kSecond + 2 + 1 + 3, withFirst({{0, 4, 1, 0x11, 0x12, 0x13}})},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> cut(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(c.length));
    const auto run = Read(cut, MapWithEntries());
    ASSERT_EQ(run->error, 0) << c.label;
    EXPECT_TRUE(PatternIsConverted(run->workspace, 0)) << c.label;
    ExpectStoredCells(*run, 1, c.expected, c.label);
  }
}

TEST(ReadPackedAmd, ATrackNumberCutAfterItsLowByteIsNoTrack) {
  // The cut number 0x0105 leaves the byte 05, which read alone would name track 5 and replace
  // its notes with the empty rows of a track that is not there.
  modules::PackedAmdBuilder module(0);
  module.SetTrackOf(0, 0, 5);
  module.SetTrackOf(0, 1, 0x0105);
  module.AddTrack(5, {0x01, 0x02, 0x03, 0x80 | 63});
  module.AddTrack(0x0105, {0x04, 0x05, 0x06, 0x80 | 63});
  std::vector<std::uint8_t> bytes = module.bytes();
  constexpr std::size_t kSecondNumber = 1072 + 18 + 2 + 2 + 4;
  ASSERT_EQ(bytes[kSecondNumber], 0x05);
  ASSERT_EQ(bytes[kSecondNumber + 1], 0x01);
  bytes.resize(kSecondNumber + 1);
  const auto run = Read(bytes, MapWithEntries());
  ASSERT_EQ(run->error, 0);
  ExpectStoredCells(*run, 1, {{0, 0, 0, 0x01, 0x02, 0x03}}, "cut after 05");
}

TEST(ReadPackedAmd, AWrongTrackCountReadsOnlyWhatIsStored) {
  const std::vector<ExpectedCell> both = {{0, 0, 0, 0x01, 0x02, 0x03}, {0, 0, 1, 0x04, 0x05, 0x06}};
  const struct {
    std::uint16_t count;
    std::vector<ExpectedCell> expected;
  } cases[] = {
      {2, both},
      {1, {{0, 0, 0, 0x01, 0x02, 0x03}}},
      {0, {}},
      // The zero bytes past the end are no tracks: they would be track 0, all empty.
      {500, both},
      {65535, both},
  };
  for (const auto& c : cases) {
    modules::PackedAmdBuilder module(0);
    module.SetTrackOf(0, 1, 1);
    for (int ch = 2; ch < 9; ++ch) module.SetTrackOf(0, ch, 9);
    module.AddTrack(0, {0x01, 0x02, 0x03, 0x80 | 63});
    module.AddTrack(1, {0x04, 0x05, 0x06, 0x80 | 63});
    module.SetTrackCount(c.count);
    const auto run = Read(module.bytes(), MapWithEntries());
    ASSERT_EQ(run->error, 0);
    ExpectStoredCells(*run, 1, c.expected, "count " + std::to_string(c.count));
  }
}

// Real songs, when the sample modules sit beside the project. The expected bytes were read off
// each file by hand: the song's length at 932, the order list at 934, the cells in its tracks.
using testing_support::SampleModule;
using testing_support::SampleModulesPath;

TEST(RealSongs, TheOrderTableEndsWithTheSong) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> orders;  // then blanks
  } cases[] = {
      {"TU_BLESS.AMD", {0, 1, 2, 3}},              // leftovers 04 05 06 07 after the song
      {"SHORT.AMD", {1, 1, 2, 2, 3, 3, 1, 1}},     // leftovers 01 02
      {"AN_CMTEC.AMD", {0, 1, 2, 3, 4, 1, 2, 3}},  // pattern 4 is played
      {"PRIAN.AMD", {0, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    const auto bytes = SampleModule(c.name);
    if (!bytes) GTEST_SKIP() << "no sample modules at " << SampleModulesPath();
    const auto run = Read(*bytes, MapWithEntries());
    ASSERT_EQ(run->error, 0) << c.name;
    const auto& table = run->workspace.song.header.orderTable;
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i], i < c.orders.size() ? c.orders[i] : 0x20) << c.name << " order " << i;
    }
  }
}

TEST(RealSongs, ANoteWithoutAnInstrumentPlaysTheChannelsInstrument) {
  const auto bytes = SampleModule("PRIAN.AMD");
  if (!bytes) GTEST_SKIP() << "no sample modules at " << SampleModulesPath();
  const auto run = Read(*bytes, MapWithEntries());
  ASSERT_EQ(run->error, 0);
  // Pattern 0, channel 3 (track 3): row 38 is 00 D0 38, D in octave 4 with instrument 13;
  // row 40 is 00 00 58, E in octave 4 with instrument 0.
  const struct {
    int row;
    NoteCell expected;
  } cases[] = {{38, {11, 51, 113}}, {40, {11, 53, 113}}};
  for (const auto& c : cases) {
    const NoteCell got = GridCell(run->workspace, 0, c.row, 3);
    EXPECT_EQ(got.command, c.expected.command) << "row " << c.row;
    EXPECT_EQ(got.key, c.expected.key) << "row " << c.row;
    EXPECT_EQ(got.patch, c.expected.patch) << "row " << c.row;
  }
}

TEST(RealSongs, DamagedModulesConvertOrFailWithAReport) {
  for (const char* name : {"FUZZ033.AMD", "FUZZ071.AMD", "FUZZ072.AMD", "FUZZ158.AMD"}) {
    const auto bytes = SampleModule(name);
    if (!bytes) GTEST_SKIP() << "no sample modules at " << SampleModulesPath();
    // Instruments past the table's end are entry 0 of a map that is all zero.
    const auto run = Read(*bytes, InstrumentMap{});
    EXPECT_EQ(run->error, 0) << name;
  }
}

TEST(RealSongs, TheListingCountsEachInstrumentsNotes) {
  // Counted from the PRQ file the song converts to with the table "0, 1, 2, ... 127" (each
  // cell's patch is then its entry): for each entry, the cells with a key, their channels and
  // their lowest and highest key. The names are the header's, 0xFF shown as a blank and its
  // padding left out.
  const auto bytes = SampleModule("PRIAN.AMD");
  if (!bytes) GTEST_SKIP() << "no sample modules at " << SampleModulesPath();
  trackconv::MemorySource source(*bytes);
  auto store = std::make_unique<AmdPatterns>();
  const trackconv::InstrumentSurvey survey = SurveyAmdModule(source, *store);
  EXPECT_EQ(trackconv::DescribeModule(survey.module),
            "AMD module, packed, 3 patterns converted, 4 orders in the song");
  const struct {
    std::size_t instrument;
    int notes;
    std::uint16_t channels;  // bit c: channel c + 1
    int lowest, highest;
    const char* name;
  } expected[] = {
      {1, 72, 0b10010, 1, 17, "05-09-96 Madness"},
      {2, 192, 0b1, 27, 51, ""},
      {3, 211, 0b11100000, 39, 63, "if you use this amd"},
      {6, 24, 0b10, 53, 53, ""},
      {7, 96, 0b10, 65, 65, ""},
      {9, 36, 0b10, 51, 51, ""},
      {10, 27, 0b10000, 51, 51, "mefis,ryu,animal,"},
      {11, 67, 0b11000100, 46, 63, "bird,conq,admiral,"},
      {13, 63, 0b1000, 46, 63, ""},
  };
  std::array<int, 128> notes{};
  for (const auto& e : expected) {
    notes[e.instrument] = e.notes;
    EXPECT_EQ(survey.names[e.instrument], e.name) << e.instrument;
    EXPECT_EQ(survey.channels[e.instrument], e.channels) << e.instrument;
    EXPECT_EQ(survey.lowestKey[e.instrument], e.lowest) << e.instrument;
    EXPECT_EQ(survey.highestKey[e.instrument], e.highest) << e.instrument;
  }
  EXPECT_EQ(survey.notes, notes);
  EXPECT_EQ(survey.names[8], "hello's to");  // named, but plays no note
}

TEST(AmdListing, NamesRecordsAndWhatThePrqFileCannotHold) {
  modules::AmdModuleBuilder module(25);
  // Instrument 2: a name padded with 0xFF, as the tracker pads, with 0xFF between its words;
  // instrument 26, the last record, named to its 23rd byte.
  const auto name = [&](int k, std::string_view text) {
    std::vector<std::uint8_t> bytes = module.bytes();
    for (std::size_t i = 0; i < 23; ++i) {
      bytes[48 + 34 * static_cast<std::size_t>(k - 1) + i] =
          i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0xFF;
    }
    module = modules::AmdModuleBuilder(bytes);
  };
  name(2,
       "Hobbits\xFF"
       "and\xFF"
       "Dragons");
  name(26, "abcdefghijklmnopqrstuvw");
  std::vector<std::uint8_t> bytes = module.bytes();
  // Instruments 2 and 5 the same registers, 3 one byte apart (its C0).
  const std::uint8_t registers[11] = {0x21, 0x10, 0xF2, 0x54, 0, 0x31, 0x00, 0xF5, 0x45, 0, 0x06};
  for (const int k : {2, 3, 5}) {
    std::copy(std::begin(registers), std::end(registers),
              bytes.begin() + static_cast<std::ptrdiff_t>(48 + 34 * (k - 1) + 23));
  }
  bytes[48 + 34 * 2 + 33] = 0x07;
  module = modules::AmdModuleBuilder(bytes);
  module.SetSongLength(5);
  for (std::size_t i = 0; i < 5; ++i) module.SetOrder(i, static_cast<std::uint8_t>(i * 6));
  for (const int k : {2, 3, 5, 26}) module.SetCell(0, k, 0, {1, 4, k, 0, 0});
  trackconv::MemorySource source(module.bytes());
  auto store = std::make_unique<AmdPatterns>();
  const trackconv::InstrumentSurvey survey = SurveyAmdModule(source, *store);
  // Orders 0, 6, 12, 18, 24: one names a pattern past the 20th.
  EXPECT_EQ(trackconv::DescribeModule(survey.module),
            "AMD module, unpacked, 25 patterns, 20 converted, 5 orders in the song, 1 of them "
            "past pattern 20");
  EXPECT_EQ(survey.names[2], "Hobbits and Dragons");
  EXPECT_EQ(survey.names[26], "abcdefghijklmnopqrstuvw");
  EXPECT_EQ(survey.records[2],
            std::vector<std::uint8_t>(std::begin(registers), std::end(registers)));
  EXPECT_EQ(survey.records[5], survey.records[2]);
  EXPECT_NE(survey.records[3], survey.records[2]);
  EXPECT_TRUE(survey.records[0].empty());  // instrument 0 has no record
  EXPECT_EQ(survey.lowestKey[26], 49);     // C of octave 4: 12 x 4 + 1
  testing_support::RecordingConsole console;
  trackconv::WriteInstrumentSurvey("SONG.AMD", survey, nullptr, console);
  EXPECT_NE(console.text().find("\r\n  5     1 1         49-49   held FM           same as 2"),
            std::string::npos)
      << console.text();
  EXPECT_NE(console.text().find("\r\n  3     1 1         49-49   held additive\r\n"),
            std::string::npos)
      << console.text();

  // The last General MIDI program, and the first number past them.
  InstrumentMap table;
  table.entries[2] = 127;
  table.entries[3] = 128;
  testing_support::RecordingConsole withTable;
  trackconv::WriteInstrumentSurvey("SONG.AMD", survey, &table, withTable);
  EXPECT_NE(withTable.text().find("Hobbits and Dragons      127 Gunshot\r\n"), std::string::npos)
      << withTable.text();
  EXPECT_NE(withTable.text().find("  128 beyond General MIDI, passed on as it is\r\n"),
            std::string::npos)
      << withTable.text();
}

}  // namespace
TEST(AmdInstruments, TheRecordsRegistersInTheChipsOrder) {
  // The 11 bytes after a name: modulator 20, 40, 60, 80, E0, carrier the same, then C0.
  const std::uint8_t record[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Each operator's character, level, attack and decay, sustain and release, waveform.
  const trackconv::FmInstrument expected{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 11};
  EXPECT_EQ(AmdFmInstrument(record), expected);
}

TEST(AmdPlayRules, EachPitchAndVolumeGivesItsNoteAndVelocity) {
  // Key 12 x octave + pitch plays MIDI note key + 11 (C of octave 0 is note 12); pitches 13-15
  // go on into the next octave, up to B of octave 7 (note 107). Effect 4's volume v (the byte's
  // low seven bits, twice the parameter the PRQ cell takes; past 64 it reads as 64) sets the
  // carrier's total level from the players' table, whatever the instrument's own: v 0 is level
  // 63, 20 is 53, 40 is 38, 62 is 3, 64 is 0. The velocity is 127 x 10^(-0.75 s / 40) for the
  // s steps that lies below the instrument's own level (instrument 1's carrier is at 0,
  // instrument 2's at 20), 127 where it is as loud or louder.
  struct Case {
    int pitch, octave, instrument, effect, parameter;
    std::uint8_t note, velocity;
  };
  const Case cases[] = {
      {1, 0, 1, 0, 0, 12, 0},    {5, 4, 1, 0, 0, 64, 0},    {13, 3, 1, 0, 0, 60, 0},
      {12, 7, 1, 0, 0, 107, 0},  {13, 7, 1, 0, 0, 107, 0},  {15, 7, 1, 0, 0, 107, 0},
      {1, 4, 1, 4, 0, 60, 8},    {1, 4, 1, 4, 10, 60, 13},  {1, 4, 1, 4, 31, 60, 112},
      {1, 4, 1, 4, 32, 60, 127}, {1, 4, 1, 4, 63, 60, 127}, {1, 4, 2, 4, 20, 60, 58},
      {1, 4, 2, 4, 40, 60, 127},
  };
  modules::AmdModuleBuilder module(1);
  module.SetInstrument(2, "", {0, 0, 0, 0, 0, 0, 20, 0xF0, 0, 0, 0});
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    module.SetCell(0, static_cast<int>(k), 0,
                   {cases[k].pitch, cases[k].octave, cases[k].instrument, cases[k].effect,
                    cases[k].parameter});
  }
  const auto run = Read(module.bytes(), InstrumentMap{});
  ASSERT_EQ(run->error, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const trackconv::PlayedCell& played = run->workspace.song.play.cells[0][k][0];
    EXPECT_EQ(played.note, cases[k].note) << k;
    EXPECT_EQ(played.velocity, cases[k].velocity) << k;
  }
}

TEST(AmdPlayRules, EachPitchEffectGivesItsMotion) {
  // With v the parameter byte's low seven bits, read as a number of two digits: effect 0 with v
  // is an arpeggio of its tens and units, 1 and 2 slide by v, 8 glides by v, 9 with tens 6 or 7
  // moves by the units once at the row; effect 0 with v 0, 9's other tens and 3 move nothing.
  using Kind = trackconv::PitchMotion::Kind;
  const struct {
    int effect;
    std::uint8_t b1;
    Kind kind;
    std::uint8_t amount;
    std::array<std::uint8_t, 2> arpeggio;
  } cases[] = {
      {0, 47, Kind::kArpeggio, 0, {4, 7}}, {0, 109, Kind::kArpeggio, 0, {10, 9}},
      {0, 0, Kind::kNone, 0, {}},          {1, 20, Kind::kSlideUp, 20, {}},
      {2, 99, Kind::kSlideDown, 99, {}},   {8, 0x80 | 35, Kind::kGlide, 35, {}},
      {9, 63, Kind::kFineUp, 3, {}},       {9, 75, Kind::kFineDown, 5, {}},
      {9, 52, Kind::kNone, 0, {}},         {3, 40, Kind::kNone, 0, {}},
  };
  modules::AmdModuleBuilder module(1);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    module.SetCellBytes(0, static_cast<int>(k), 0, cases[k].b1,
                        static_cast<std::uint8_t>((1 << 4) | cases[k].effect), (1 << 4) | (4 << 1));
  }
  const auto run = Read(module.bytes(), InstrumentMap{});
  ASSERT_EQ(run->error, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const trackconv::PitchMotion& motion = run->workspace.song.play.cells[0][k][0].motion;
    EXPECT_EQ(motion.kind, cases[k].kind) << k;
    EXPECT_EQ(motion.amount, cases[k].amount) << k;
    EXPECT_EQ(motion.arpeggio, cases[k].arpeggio) << k;
  }
  // C-4 is the players' note 49, F-number 340 of block 4, which an arpeggio counts from.
  const trackconv::PlayedCell& c4 = run->workspace.song.play.cells[0][0][0];
  EXPECT_EQ(c4.playerNote, 49);
  EXPECT_EQ(c4.pitch, (trackconv::ChipPitch{340, 4}));
}

TEST(AmdPlayRules, EachFlowEffectGivesItsRowFlow) {
  // With v the parameter byte's low seven bits: effect 7 sets v ticks a row for v of 1-31,
  // else the timer's rate, 10 v ticks in ten seconds (v = 0: the slow timer, 182); effect 6
  // breaks to row v of the next order, effect 5 goes on at order v.
  struct Case {
    std::uint8_t parameterByte, effect;
    std::uint8_t speed;
    std::uint16_t ticksPerTenSeconds;
    std::uint8_t breakToRow, jumpToOrder;
  };
  constexpr std::uint8_t kNone = trackconv::RowFlow::kNone;
  const Case cases[] = {
      {0, 7, 0, 182, kNone, kNone},  {1, 7, 1, 0, kNone, kNone},      {31, 7, 31, 0, kNone, kNone},
      {32, 7, 0, 320, kNone, kNone}, {127, 7, 0, 1270, kNone, kNone}, {0x81, 7, 1, 0, kNone, kNone},
      {10, 6, 0, 0, 10, kNone},      {3, 5, 0, 0, kNone, 3},          {3, 3, 0, 0, kNone, kNone},
  };
  modules::AmdModuleBuilder module(1);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    module.SetCellBytes(0, static_cast<int>(k), 2, cases[k].parameterByte, cases[k].effect, 0);
  }
  const auto run = Read(module.bytes(), InstrumentMap{});
  ASSERT_EQ(run->error, 0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const trackconv::RowFlow& flow = run->workspace.song.play.rows[0][k];
    EXPECT_EQ(flow.speed, cases[k].speed) << k;
    EXPECT_EQ(flow.ticksPerTenSeconds, cases[k].ticksPerTenSeconds) << k;
    EXPECT_EQ(flow.breakToRow, cases[k].breakToRow) << k;
    EXPECT_EQ(flow.jumpToOrder, cases[k].jumpToOrder) << k;
  }
}

}  // namespace adconva
