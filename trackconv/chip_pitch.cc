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

}  // namespace

std::uint8_t MidiNoteOfChipPitch(int fnumber, int block) {
  const auto scaled = static_cast<std::uint32_t>(fnumber) << block;
  const auto above = std::upper_bound(kNextNoteFrom.begin(), kNextNoteFrom.end(), scaled);
  return static_cast<std::uint8_t>(std::min<std::ptrdiff_t>(above - kNextNoteFrom.begin(), 127));
}

}  // namespace trackconv
