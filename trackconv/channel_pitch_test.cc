#include "trackconv/channel_pitch.h"

#include <gtest/gtest.h>

#include <vector>

namespace trackconv {
namespace {

using Kind = PitchMotion::Kind;

// The note table the AMD players use: C to B.
constexpr std::array<std::uint16_t, 12> kTable{340, 363, 385, 408, 432, 458,
                                               485, 514, 544, 577, 611, 647};

TEST(ChannelPitch, EachMotionMovesTheFnumberAsThePlayersDo) {
  // A note struck at `from`, a row of `motion` (a glide's to `to`), then the ticks after the
  // row's: the pitch at the row's tick and after each later tick.
  const struct {
    const char* what;
    ChipPitch from;
    PitchMotion motion;
    ChipPitch to;
    std::vector<ChipPitch> pitches;
  } cases[] = {
      {"fine slide up, at the row only",
       {340, 4},
       {Kind::kFineUp, 5, {}},
       {},
       {{345, 4}, {345, 4}}},
      {"fine slide down, into the block below under 342",
       {344, 4},
       {Kind::kFineDown, 5, {}},
       {},
       {{678, 3}, {678, 3}}},
      {"step up, within the block", {686, 3}, {Kind::kStepUp, 3, {}}, {}, {{689, 3}, {689, 3}}},
      {"step down, to 1 at least", {3, 3}, {Kind::kStepDown, 5, {}}, {}, {{1, 3}}},
      {"slide up, halved into the next block past 686",
       {640, 4},
       {Kind::kSlideUp, 50, {}},
       {},
       {{640, 4}, {345, 5}, {395, 5}}},
      {"slide up, at 686 in block 7", {680, 7}, {Kind::kSlideUp, 50, {}}, {}, {{680, 7}, {686, 7}}},
      {"slide down, at 342 in block 0",
       {350, 0},
       {Kind::kSlideDown, 50, {}},
       {},
       {{350, 0}, {342, 0}}},
      {"glide, to its note and no further",
       {340, 4},
       {Kind::kGlide, 50, {}},
       {432, 4},
       {{340, 4}, {390, 4}, {432, 4}, {432, 4}}},
      {"glide down, 40 past its note (640 of block 4): at the note",
       {360, 5},
       {Kind::kGlide, 40, {}},
       {650, 4},
       {{360, 5}, {650, 4}, {650, 4}}},
      {"arpeggio: 3 and 7 semitones up, then the note",
       {340, 4},
       {Kind::kArpeggio, 0, {3, 7}},
       {},
       {{340, 4}, {408, 4}, {514, 4}, {340, 4}, {408, 4}}},
      {"arpeggio past the top B: the top B",
       {647, 7},
       {Kind::kArpeggio, 0, {1, 0}},
       {},
       {{647, 7}, {647, 7}, {647, 7}}},
      {"arpeggio past B: the next block",
       {611, 4},
       {Kind::kArpeggio, 0, {2, 0}},
       {},
       {{611, 4}, {340, 5}, {611, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelPitch pitch(kTable);
    // The players' note of the struck pitch: C-4 is 49, A#-4 (611 in block 4) 59, B-7 96.
    const std::uint8_t note = c.from.fnumber == 611 ? 59 : c.from.fnumber == 647 ? 96 : 49;
    pitch.Strike(c.from, note);
    pitch.TakeRow(c.motion, c.to.fnumber != 0, c.to);
    std::vector<ChipPitch> seen{pitch.now()};
    while (seen.size() < c.pitches.size()) {
      pitch.MoveLaterTick();
      seen.push_back(pitch.now());
    }
    ASSERT_EQ(seen.size(), c.pitches.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].fnumber, c.pitches[i].fnumber) << "tick " << i;
      EXPECT_EQ(seen[i].block, c.pitches[i].block) << "tick " << i;
    }
  }
}

TEST(ChannelPitch, AGlideWithoutAnAmountKeepsTheLastAndWithoutANoteItsTarget) {
  ChannelPitch pitch(kTable);
  pitch.Strike({340, 4}, 49);
  pitch.TakeRow({Kind::kGlide, 30, {}}, true, {432, 4});
  pitch.MoveLaterTick();  // 370
  pitch.TakeRow({Kind::kGlide, 0, {}}, false, {});
  pitch.MoveLaterTick();  // 400, by the last glide's 30, to the last glide's note
  pitch.MoveLaterTick();
  pitch.MoveLaterTick();
  EXPECT_EQ(pitch.now(), (ChipPitch{432, 4}));
}

}  // namespace
}  // namespace trackconv
