#include "trackconv/chip_pitch.h"

#include <algorithm>
#include <array>

namespace trackconv {
namespace {

// For each MIDI note m, the smallest F-number x 2^block that sounds nearer note m + 1 than m:
// ceil(440 Hz x 2^((m + 0.5 - 69) / 12) x 2^20 / 49,716 Hz). No F-number of any block lies
// within 0.006 of a boundary, so the rounding up decides no note.
constexpr std::array<std::uint32_t, 128> kNextNoteFrom{
    178,    189,    200,    212,    224,    237,    252,    266,    282,    299,    317,    336,
    355,    377,    399,    423,    448,    474,    503,    532,    564,    598,    633,    671,
    710,    753,    797,    845,    895,    948,    1005,   1064,   1127,   1195,   1266,   1341,
    1420,   1505,   1594,   1689,   1789,   1896,   2009,   2128,   2254,   2389,   2531,   2681,
    2840,   3009,   3188,   3378,   3578,   3791,   4017,   4255,   4508,   4777,   5061,   5361,
    5680,   6018,   6376,   6755,   7156,   7582,   8033,   8510,   9016,   9553,   10121,  10722,
    11360,  12035,  12751,  13509,  14312,  15164,  16065,  17020,  18032,  19105,  20241,  21444,
    22719,  24070,  25502,  27018,  28624,  30327,  32130,  34040,  36064,  38209,  40481,  42888,
    45438,  48140,  51003,  54035,  57248,  60653,  64259,  68080,  72128,  76417,  80961,  85776,
    90876,  96280,  102005, 108070, 114496, 121305, 128518, 136160, 144256, 152834, 161922, 171551,
    181751, 192559, 204009, 216140, 228992, 242609, 257035, 272319,
};

// 2^(s/12) and 2^(f/384), as fractions of 2^30: a semitone and a 32nd of one.
constexpr std::array<std::uint64_t, 12> kSemitoneRatios{
    1073741824, 1137589835, 1205234447, 1276901417, 1352829926, 1433273380,
    1518500250, 1608794974, 1704458901, 1805811301, 1913190429, 2026954652};
constexpr std::array<std::uint64_t, kFineStepsPerSemitone> kFineStepRatios{
    1073741824, 1075681754, 1077625190, 1079572136, 1081522600, 1083476588, 1085434106, 1087395161,
    1089359758, 1091327906, 1093299609, 1095274874, 1097253708, 1099236118, 1101222108, 1103211687,
    1105204861, 1107201636, 1109202018, 1111206014, 1113213631, 1115224875, 1117239753, 1119258271,
    1121280436, 1123306254, 1125335733, 1127368878, 1129405696, 1131446194, 1133490379, 1135538257};
constexpr int kFineStepsPerOctave = 12 * kFineStepsPerSemitone;

}  // namespace

int FinePitchOfChipPitch(int fnumber, int block) {
  if (fnumber <= 0) return 0;
  // The frequency is fnumber x 2^block in the chip's units: its octave, then where it lies
  // within the octave as a fraction of 2^30 from 1 to 2.
  const auto scaled = static_cast<std::uint64_t>(fnumber) << block;
  int octave = 0;
  while ((scaled >> (octave + 1)) != 0) ++octave;
  const std::uint64_t within = (scaled << 30) >> octave;
  int semitone = 11;
  while (kSemitoneRatios[static_cast<std::size_t>(semitone)] > within) --semitone;
  int step = kFineStepsPerSemitone - 1;
  while ((kSemitoneRatios[static_cast<std::size_t>(semitone)] *
              kFineStepRatios[static_cast<std::size_t>(step)] >>
          30) > within) {
    --step;
  }
  return octave * kFineStepsPerOctave + semitone * kFineStepsPerSemitone + step;
}

std::uint8_t MidiNoteOfChipPitch(int fnumber, int block) {
  const auto scaled = static_cast<std::uint32_t>(fnumber) << block;
  const auto above = std::upper_bound(kNextNoteFrom.begin(), kNextNoteFrom.end(), scaled);
  return static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(above - kNextNoteFrom.begin(), 127));
}

}  // namespace trackconv
