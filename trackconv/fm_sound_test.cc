#include "trackconv/fm_sound.h"

#include <gtest/gtest.h>

#include <string_view>

namespace trackconv {
namespace {

// Registers written out: 20 (bit 5 sustained, bit 4 key scale rate), 60 (attack, decay),
// 80 (sustain level, release). The times are the published ones for a middle-octave note,
// whose rates rise by 2 without key scale rate and by 9 with it (in units of a quarter rate).
FmOperator Op(std::uint8_t character, std::uint8_t attackDecay, std::uint8_t sustainRelease,
              std::uint8_t level = 0) {
  return FmOperator{character, level, attackDecay, sustainRelease, 0};
}

TEST(FmEnvelope, TimesAndLevelsFromThePublishedRates) {
  const struct {
    const char* label;
    FmOperator op;
    long attack;      // hundredths of a ms
    long at;          // when the level is asked for
    int attenuation;  // hundredths of a dB
  } cases[] = {
      // Attack 6 at rate 4 x 6 + 2 = 26: 1884.16 ms / 2^5 = 58.88 ms. Decay 6, the same rate:
      // 26173.44 ms / 2^5 = 817.92 ms for 96 dB, so 500 ms after key-on 96 x 441.12 / 817.92.
      {"attack 6, decay 6", Op(0x00, 0x66, 0xF0), 5888, 50000, 5177},
      // Key scale rate: decay 4 at rate 4 x 4 + 9 = 25: 31416.32 ms / 2^5 = 981.76 ms.
      {"decay 4 with key scale rate", Op(0x10, 0xF4, 0xF0), 0, 50000, 4889},
      // Attack 3 with key scale rate, rate 21: 2252.80 ms / 2^4 = 140.80 ms; halfway there the
      // level is half way up (a straight line in dB).
      {"attack 3 with key scale rate", Op(0x10, 0x35, 0xF0), 14080, 7040, 4800},
      // Sustained at level 4 (12 dB): reached, then kept.
      {"sustained at 12 dB", Op(0x20, 0xFF, 0x4F), 0, 50000, 1200},
      // Percussive: at 42 dB (level 14) after 0.69 ms, then release 3 at rate 14, 6543.36 ms:
      // 42 dB + 96 x (500 - 0.69) / 6543.36.
      {"percussive, released", Op(0x00, 0xFF, 0xE3), 0, 50000, 4932},
      {"attack 0 never sounds", Op(0x00, 0x0F, 0x00), -1, 50000, 9600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttackTime(c.op), c.attack) << c.label;
    EXPECT_EQ(EnvelopeAttenuation(c.op, c.at), c.attenuation) << c.label;
  }
}

TEST(FmSound, TheWordsAtTheirEdges) {
  const FmOperator quiet = Op(0x00, 0xF0, 0x00, 63);
  const struct {
    const char* label;
    FmInstrument instrument;
    const char* sound;
  } cases[] = {
      {"carrier attack 0", {quiet, Op(0x00, 0x0F, 0x00), 0x00}, "silent FM"},
      // Full within 58.88 ms, 51.77 dB down at 500 ms.
      {"51.77 dB down", {quiet, Op(0x00, 0x66, 0xF0), 0x00}, "short FM"},
      // 48.89 dB down at 500 ms: not enough.
      {"48.89 dB down", {quiet, Op(0x10, 0xF4, 0xF0), 0x00}, "decaying FM"},
      // Released to 49.32 dB, and with release 4 (rate 18, 3271.68 ms) to 56.65 dB.
      {"released to 49.32 dB", {quiet, Op(0x00, 0xFF, 0xE3), 0x00}, "decaying FM"},
      {"released to 56.65 dB", {quiet, Op(0x00, 0xFF, 0xE4), 0x00}, "short FM"},
      // Full after 140.80 ms (the rates' nearest below 150), then 70 dB down at 500 ms
      // (decay 5 with key scale rate: 490.88 ms for 96 dB).
      {"full at 140.80 ms", {quiet, Op(0x10, 0x35, 0xF0), 0x00}, "short FM"},
      // Full after 235.52 ms (attack 4, rate 18), the rates' nearest above 200.
      {"full at 235.52 ms", {quiet, Op(0x00, 0x46, 0xF0), 0x00}, "slow FM"},
      {"sustained at 12 dB", {quiet, Op(0x20, 0xFF, 0x4F), 0x00}, "held FM"},
      {"sustained at 15 dB", {quiet, Op(0x20, 0xFF, 0x5F), 0x00}, "decaying FM"},
      // Noisy: feedback 6 or 7 on a modulator louder than total level 16, its key scale
      // level bits apart; feedback on a quiet one is not heard.
      {"feedback 5", {Op(0x20, 0xF0, 0x0F), Op(0x20, 0xFF, 0x4F), 0x0A}, "held FM"},
      {"feedback 6, modulator 15",
       {Op(0x20, 0xF0, 0x0F, 15), Op(0x20, 0xFF, 0x4F), 0x0C},
       "held noisy"},
      {"feedback 7, modulator 15 and KSL",
       {Op(0x20, 0xF0, 0x0F, 0xCF), Op(0x20, 0xFF, 0x4F), 0x0E},
       "held noisy"},
      {"feedback 7, modulator 16",
       {Op(0x20, 0xF0, 0x0F, 16), Op(0x20, 0xFF, 0x4F), 0x0E},
       "held FM"},
      {"feedback 7, quiet modulator", {quiet, Op(0x20, 0xFF, 0x4F), 0x0E}, "held FM"},
      // Decay 0 keeps the carrier at full: held, sustained or not, unless a sustain level of 0
      // lets the release start right after the attack.
      {"decay 0, sustained at 45 dB", {quiet, Op(0x20, 0xF0, 0xF0), 0x00}, "held FM"},
      {"decay 0, percussive, sustain 15 dB", {quiet, Op(0x00, 0xF0, 0x5F), 0x00}, "held FM"},
      {"decay 0, percussive, sustain 0, release 1", {quiet, Op(0x00, 0xF0, 0x01), 0x00}, "held FM"},
      // Release 2: 96 dB in 13.09 s, 14.7 dB after 2 s.
      {"decay 0, percussive, sustain 0, release 2",
       {quiet, Op(0x00, 0xF0, 0x02), 0x00},
       "decaying FM"},
      {"decay 0, percussive, sustain 0, release 8",
       {quiet, Op(0x00, 0xF0, 0x08), 0x00},
       "short FM"},
      // Additive: what is heard is the louder operator at each moment. A loud modulator that
      // holds its level over a carrier 47.25 dB below it that fades: held; as FM the carrier
      // alone is heard.
      {"fading carrier, FM", {Op(0x20, 0xF0, 0x0F), Op(0x00, 0x66, 0xF0, 63), 0x00}, "short FM"},
      {"fading carrier, additive",
       {Op(0x20, 0xF0, 0x0F), Op(0x00, 0x66, 0xF0, 63), 0x01},
       "held additive"},
      // "additive" only with the modulator's own output within 20 dB of the carrier's (total
      // level 26 is 19.5 dB, 27 20.25 dB); a modulator that never sounds is not heard.
      {"modulator 19.5 dB down",
       {Op(0x20, 0xF0, 0x0F, 26), Op(0x20, 0xFF, 0x4F), 0x01},
       "held additive"},
      {"modulator 20.25 dB down",
       {Op(0x20, 0xF0, 0x0F, 27), Op(0x20, 0xFF, 0x4F), 0x01},
       "held FM"},
      {"silent modulator, additive",
       {Op(0x00, 0x0F, 0x00), Op(0x00, 0x66, 0xF0), 0x01},
       "short FM"},
      {"quiet modulator, additive", {quiet, Op(0x00, 0x66, 0xF0), 0x01}, "decaying FM"},
      // A carrier that never sounds under a modulator heard on its own, held at full.
      {"carrier attack 0, additive",
       {Op(0x20, 0xF0, 0x0F), Op(0x00, 0x0F, 0x00), 0x01},
       "held additive"},
      // Both as loud: the slower attack decides (attack 4, 235.52 ms, against 15).
      {"as loud, one slow", {Op(0x20, 0x4F, 0x0F), Op(0x20, 0xFF, 0x0F), 0x01}, "slow additive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFmSound(c.instrument), c.sound) << c.label;
    EXPECT_EQ(IsSilentOnTheChip(c.instrument), std::string_view(c.sound).starts_with("silent"))
        << c.label;
  }
}

TEST(FmSound, WhereAnInstrumentSoundsAgainstItsNote) {
  // Multiples in halves: 0 is a half, 1 the note, 2 twice it, 3 three times, 11 counts as 10.
  // A modulator at total level 23 (17.25 dB) is heard in sidebands; at 24 it is not.
  const FmOperator held = Op(0x20, 0xFF, 0x4F);
  const auto with = [](FmOperator op, std::uint8_t multiple, std::uint8_t level = 0,
                       std::uint8_t waveform = 0) {
    op.character = static_cast<std::uint8_t>((op.character & 0xF0) | multiple);
    op.level = level;
    op.waveform = waveform;
    return op;
  };
  const struct {
    const char* label;
    FmInstrument instrument;
    std::optional<int> semitones;
    const char* word;
  } cases[] = {
      {"carrier 1, quiet modulator", {with(held, 1, 63), with(held, 1), 0x00}, 0, ""},
      {"carrier 0: a half", {with(held, 1, 63), with(held, 0), 0x00}, -12, "-12"},
      {"carrier 2", {with(held, 1, 63), with(held, 2), 0x00}, 12, "+12"},
      {"carrier 3", {with(held, 1, 63), with(held, 3), 0x00}, 19, "+19"},
      {"carrier 4", {with(held, 1, 63), with(held, 4), 0x00}, 24, "+24"},
      {"carrier 5", {with(held, 1, 63), with(held, 5), 0x00}, 28, "+28"},
      {"carrier 6", {with(held, 1, 63), with(held, 6), 0x00}, 31, "+31"},
      {"carrier 7", {with(held, 1, 63), with(held, 7), 0x00}, 34, "+34"},
      {"carrier 8", {with(held, 1, 63), with(held, 8), 0x00}, 36, "+36"},
      {"carrier 9", {with(held, 1, 63), with(held, 9), 0x00}, 38, "+38"},
      {"carrier 10", {with(held, 1, 63), with(held, 10), 0x00}, 40, "+40"},
      {"carrier 11 counts as 10", {with(held, 1, 63), with(held, 11), 0x00}, 40, "+40"},
      {"carrier 12", {with(held, 1, 63), with(held, 12), 0x00}, 43, "+43"},
      {"carrier 13 counts as 12", {with(held, 1, 63), with(held, 13), 0x00}, 43, "+43"},
      {"carrier 15", {with(held, 1, 63), with(held, 15), 0x00}, 47, "+47"},
      {"carrier 14 counts as 15", {with(held, 1, 63), with(held, 14), 0x00}, 47, "+47"},
      // Sidebands: carrier 2 and modulator 1, deep, reach down to the note itself.
      {"carrier 2, modulator 1 at level 23", {with(held, 1, 23), with(held, 2), 0x00}, 0, ""},
      {"carrier 2, modulator 1 at level 24", {with(held, 1, 24), with(held, 2), 0x00}, 12, "+12"},
      {"carrier 2, modulator 1 deep that never starts",
       {with(Op(0x20, 0x0F, 0x4F), 1, 0), with(held, 2), 0x00},
       12,
       "+12"},
      {"carrier 3, modulator 2, deep", {with(held, 2, 0), with(held, 3), 0x00}, 0, ""},
      {"carrier 4, modulator 4, deep", {with(held, 4, 0), with(held, 4), 0x00}, 24, "+24"},
      {"carrier 14, modulator 1, deep", {with(held, 1, 0), with(held, 14), 0x00}, 0, ""},
      {"carrier 15, modulator 1, deep", {with(held, 1, 0), with(held, 15), 0x00}, 0, ""},
      // A carrier waveform that repeats twice a cycle sounds an octave up.
      {"carrier 1, waveform 2", {with(held, 1, 63), with(held, 1, 0, 2), 0x00}, 12, "+12"},
      {"carrier 1, waveform 1", {with(held, 1, 63), with(held, 1, 0, 1), 0x00}, 0, ""},
      // Additive: the lower of the two heard.
      {"additive, modulator 1, carrier 4", {with(held, 1, 0), with(held, 4), 0x01}, 0, ""},
      {"additive, modulator 4 too soft", {with(held, 1, 40), with(held, 4), 0x01}, 24, "+24"},
      {"additive, modulator waveform 3", {with(held, 1, 0, 3), with(held, 4), 0x01}, 12, "+12"},
      // A carrier that never starts leaves the modulator alone heard.
      {"additive, carrier attack 0",
       {with(held, 2, 0), with(Op(0x20, 0x0F, 0x4F), 1), 0x01},
       12,
       "+12"},
      // No pitch to tell.
      {"silent", {with(held, 1), Op(0x02, 0x0F, 0x00), 0x00}, std::nullopt, ""},
      {"noisy", {with(Op(0x20, 0xF0, 0x0F, 15), 1, 15), with(held, 2), 0x0C}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SoundingSemitones(c.instrument), c.semitones) << c.label;
    EXPECT_EQ(SoundingPitchWord(c.instrument), c.word) << c.label;
  }
}

}  // namespace
}  // namespace trackconv
