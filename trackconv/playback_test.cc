#include "trackconv/playback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trackconv/midi_writer.h"

namespace trackconv {
namespace {

using Kind = OrderStep::Kind;

// A song of hand-set rules: each (pattern, row, channel) a note, the grid's patch byte 7.
struct Rules {
  std::unique_ptr<PlayRules> rules = std::make_unique<PlayRules>();
  std::unique_ptr<PatternGrid> grid = std::make_unique<PatternGrid>();
  void Note(int p, int r, int k, std::uint8_t note) {
    rules->cells[p][r][k].note = note;
    grid->patterns[p][r].bytes[3 * k + 2] = 7;
  }
};

// The (tick, note) of each event.
std::vector<std::pair<std::uint32_t, int>> Events(const SongTimeline& timeline) {
  std::vector<std::pair<std::uint32_t, int>> events;
  for (const ChannelEvent& event : timeline.events)
    events.emplace_back(event.tick, event.cell.note);
  return events;
}

TEST(PlaySong, FollowsTheOrdersSpeedsAndJumps) {
  {
    // Speed 1 from row 1 on: the rows after it a tick apart.
    Rules song;
    song.rules->orders = {{Kind::kPattern, 0}, {Kind::kEnd, 0}};
    song.rules->firstSpeed = 6;
    song.rules->rows[0][1].speed = 1;
    song.Note(0, 0, 0, 60);
    song.Note(0, 1, 0, 61);
    song.Note(0, 2, 0, 62);
    const SongTimeline timeline = PlaySong(*song.rules, *song.grid);
    EXPECT_EQ(Events(timeline),
              (std::vector<std::pair<std::uint32_t, int>>{{0, 60}, {6, 61}, {7, 62}}));
    EXPECT_EQ(timeline.events[0].patch, 7);
  }
  {
    // An order past the 20th pattern is skipped, not read; a jump to an order played ends.
    Rules song;
    song.rules->orders = {{Kind::kPattern, 20}, {Kind::kPattern, 0}, {Kind::kJump, 1}};
    song.Note(0, 0, 0, 60);
    const SongTimeline timeline = PlaySong(*song.rules, *song.grid);
    EXPECT_EQ(timeline.ordersSkipped, 1u);
    EXPECT_EQ(Events(timeline), (std::vector<std::pair<std::uint32_t, int>>{{0, 60}}));
    EXPECT_EQ(timeline.endTick, 64u * 6);
  }
  {
    // A jump order is itself played: a later jump to it ends the song, and the pattern after a
    // break starts at the break's row only in the order right after it.
    Rules song;
    song.rules->orders = {
        {Kind::kJump, 2}, {Kind::kPattern, 1}, {Kind::kPattern, 0}, {Kind::kJump, 0}};
    song.rules->firstSpeed = 1;
    song.rules->rows[0][0].breakToRow = 10;
    song.Note(0, 0, 0, 60);
    song.Note(1, 0, 0, 70);
    const SongTimeline timeline = PlaySong(*song.rules, *song.grid);
    EXPECT_EQ(Events(timeline), (std::vector<std::pair<std::uint32_t, int>>{{0, 60}}));
  }
  {
    // After a break to row 10 and a jump order, the next pattern starts at row 0 again.
    Rules song;
    song.rules->orders = {
        {Kind::kPattern, 0}, {Kind::kJump, 2}, {Kind::kPattern, 1}, {Kind::kEnd, 0}};
    song.rules->firstSpeed = 1;
    song.rules->rows[0][0].breakToRow = 10;
    song.Note(1, 0, 0, 70);
    song.Note(1, 10, 0, 71);
    const SongTimeline timeline = PlaySong(*song.rules, *song.grid);
    EXPECT_EQ(Events(timeline), (std::vector<std::pair<std::uint32_t, int>>{{1, 70}, {11, 71}}));
  }
}

TEST(PlaySong, ARateReplacesTheOneSetAtTheSameTickAndTheSameRateIsOneChange) {
  Rules song;
  song.rules->orders = {{Kind::kPattern, 0}, {Kind::kEnd, 0}};
  song.rules->firstSpeed = 2;
  song.rules->firstTicksPerTenSeconds = 500;
  song.rules->rows[0][0].ticksPerTenSeconds = 420;  // at tick 0: replaces the first
  song.rules->rows[0][1].ticksPerTenSeconds = 420;  // the same again: no change
  song.rules->rows[0][2].ticksPerTenSeconds = 182;
  const SongTimeline timeline = PlaySong(*song.rules, *song.grid);
  ASSERT_EQ(timeline.rates.size(), 2u);
  EXPECT_EQ(timeline.rates[0].tick, 0u);
  EXPECT_EQ(timeline.rates[0].ticksPerTenSeconds, 420);
  EXPECT_EQ(timeline.rates[1].tick, 4u);
  EXPECT_EQ(timeline.rates[1].ticksPerTenSeconds, 182);
}

// Whether the file's bytes hold `part` somewhere.
bool Holds(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST(MidiPreview, TempoProgramsAndTexts) {
  // Rate 420 (42 ticks a second): 91 / 42 s a quarter note, 2,166,666.67 microseconds, rounded
  // to 2,166,667 (21 0F 8B). Channel 1 plays patches 5, 6, 5 with a release between: three
  // program changes, and its text names each patch once, in the order they first play.
  SongTimeline timeline;
  timeline.rates = {{0, 420}};
  const auto event = [](std::uint32_t tick, std::uint8_t note, std::uint8_t patch) {
    PlayedCell cell;
    cell.note = note;
    return ChannelEvent{tick, 0, cell, patch};
  };
  timeline.events = {event(0, 60, 5), event(4, 62, 6), event(6, PlayedCell::kRelease, 9),
                     event(8, 64, 5)};
  timeline.endTick = 12;
  const std::vector<std::uint8_t> bytes = BuildMidiPreview(timeline, "").bytes;
  EXPECT_TRUE(Holds(bytes, {0xFF, 0x51, 0x03, 0x21, 0x0F, 0x8B}));
  // The text event whole: FF 01, its length, the text; the release's patch 9 is not in it.
  const std::string text = "Channel 1: 5 Electric Piano 2, 6 Harpsichord";
  std::vector<std::uint8_t> textEvent{0xFF, 0x01, static_cast<std::uint8_t>(text.size())};
  textEvent.insert(textEvent.end(), text.begin(), text.end());
  EXPECT_TRUE(Holds(bytes, textEvent));
  int programChanges = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xC0 && (bytes[i + 1] == 5 || bytes[i + 1] == 6)) ++programChanges;
  }
  EXPECT_EQ(programChanges, 3);
}

TEST(MidiPreview, ALevelChangeOfAHeldNoteIsItsChannelsExpression) {
  // Channel 1 strikes at velocity 100, then its level falls to 50: expression 64 (127 x 50 /
  // 100, to the nearest), back to 127 before its next note. Channel 2's drum (patch 166) gets no
  // expression: the drum channel is shared.
  SongTimeline timeline;
  timeline.rates = {{0, 500}};
  const auto event = [](std::uint32_t tick, std::uint8_t k, std::uint8_t note,
                        std::uint8_t velocity, std::uint8_t level, std::uint8_t patch) {
    PlayedCell cell;
    cell.note = note;
    cell.velocity = velocity;
    cell.level = level;
    return ChannelEvent{tick, k, cell, patch};
  };
  timeline.events = {event(0, 0, 60, 100, 0, 5), event(0, 1, 40, 0, 0, 166),
                     event(2, 0, 0, 0, 50, 5), event(2, 1, 0, 0, 30, 166),
                     event(4, 0, 62, 100, 0, 5)};
  timeline.endTick = 6;
  const std::vector<std::uint8_t> bytes = BuildMidiPreview(timeline, "").bytes;
  // Delta 2, controller 11 of channel 1 at 64; delta 2, at 127, then the note-off and note-on.
  EXPECT_TRUE(Holds(bytes, {0x02, 0xB0, 11, 64})) << "the held note's level";
  EXPECT_TRUE(Holds(bytes, {0x02, 0x80, 60, 64, 0x00, 0xB0, 11, 127, 0x00, 0x90, 62, 100}));
  EXPECT_FALSE(Holds(bytes, {0xB9})) << "an expression on the drum channel";
}

TEST(MidiPreview, ABendsRangeHoldsTheWidestMoveAndAMovePastItStrikesTheNoteAgain) {
  // A note struck at tick 0, its pitch moved at tick 1 by `moved` 32nds of a semitone.
  const struct {
    std::uint8_t key;
    int moved;
    std::uint8_t range;
    std::vector<std::uint8_t> at1;  // the bytes at tick 1, after its delta
  } cases[] = {
      // Two semitones fit a range of 2: the highest bend, 16383 (7F 7F).
      {60, 64, 2, {0xE0, 0x7F, 0x7F}},
      // A 32nd more takes 12: 8192 + 65 x 8192 / 384, to the nearest, 9579 (6B 4A).
      {60, 65, 12, {0xE0, 0x6B, 0x4A}},
      {60, -65, 12, {0xE0, 0x15, 0x35}},  // 8192 - 1387 = 6805
      // 30 semitones: past 24, struck again 30 up, as far as the top key, 127.
      {120, 960, 24, {0x80, 120, 64, 0x00, 0x90, 127, 127}},
      // Already at the top key, a note past the range stays, bent as far as it goes.
      {127, 960, 24, {0xE0, 0x7F, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moved);
    SongTimeline timeline;
    timeline.rates = {{0, 500}};
    PlayedCell struck;
    struck.note = c.key;
    ChannelEvent strike;
    strike.cell = struck;
    strike.patch = 5;
    ChannelEvent moved;
    moved.tick = 1;
    moved.patch = 5;
    moved.moved = static_cast<std::int16_t>(c.moved);
    timeline.events = {strike, moved};
    timeline.endTick = 2;
    const std::vector<std::uint8_t> bytes = BuildMidiPreview(timeline, "").bytes;
    EXPECT_TRUE(Holds(bytes, {0xB0, 101, 0, 0, 100, 0, 0, 6, c.range, 0, 38, 0}));
    std::vector<std::uint8_t> tick1{0x01};
    tick1.insert(tick1.end(), c.at1.begin(), c.at1.end());
    EXPECT_TRUE(Holds(bytes, tick1));
  }
}

}  // namespace
}  // namespace trackconv
