#include "trackconv/chip_pitch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trackconv {
namespace {

TEST(ChipPitch, EveryFnumberOfEveryBlockIsItsNearestMidiNote) {
  // The rule itself, worked out in the test: the chip plays F-number x 49,716 Hz /
  // 2^(20 - block), and the note nearest it is round(69 + 12 log2(f / 440 Hz)).
  for (int block = 0; block < 8; ++block) {
    for (int fnumber = 1; fnumber < 1024; ++fnumber) {
      const double hertz = fnumber * 49716.0 / std::pow(2.0, 20 - block);
      const long nearest = std::lround(69 + 12 * std::log2(hertz / 440.0));
      if (nearest < 0 || nearest > 127) continue;
      EXPECT_EQ(MidiNoteOfChipPitch(fnumber, block), nearest) << fnumber << " in block " << block;
    }
  }
  // As the players give them: A4 is F-number 580 in block 4; C-4 of an AMD song 340 (59.75).
  EXPECT_EQ(MidiNoteOfChipPitch(580, 4), 69);
  EXPECT_EQ(MidiNoteOfChipPitch(340, 4), 60);
}

TEST(ChipPitch, TheFinePitchIsThe32ndOfASemitoneBelowThePitch) {
  // floor(384 log2(fnumber x 2^block)): 32 steps to a semitone, 384 to an octave. Where the
  // pitch lies within a millionth of a step of a boundary, either side will do.
  for (int block = 0; block < 8; ++block) {
    for (int fnumber = 1; fnumber < 1024; ++fnumber) {
      const double steps = 384 * std::log2(fnumber * std::pow(2.0, block));
      const double fraction = steps - std::floor(steps);
      if (fraction < 1e-6 || fraction > 1 - 1e-6) continue;
      EXPECT_EQ(FinePitchOfChipPitch(fnumber, block), static_cast<int>(std::floor(steps)))
          << fnumber << " in block " << block;
    }
  }
  // An octave is 384 steps whichever way the chip plays it; F-number 0 sounds nothing.
  EXPECT_EQ(FinePitchOfChipPitch(686, 3), FinePitchOfChipPitch(343, 4));
  EXPECT_EQ(FinePitchOfChipPitch(340, 5) - FinePitchOfChipPitch(340, 4), 384);
  EXPECT_EQ(FinePitchOfChipPitch(0, 4), 0);
}

}  // namespace
}  // namespace trackconv
