#include "trackconv/fm_sound.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace trackconv {
namespace {

// The OPL2's published envelope times, in hundredths of a millisecond, for rate value 1 and
// each of the four fine steps (Rof 0-3) of the effective rate 4 x rate + Rof; each rate value
// up halves them. Attack: from silence to full level; decay and release: from full level
// down by 96 dB.
constexpr std::array<long, 4> kAttackAtRateOne{282624, 225280, 188416, 159744};
constexpr std::array<long, 4> kDecayAtRateOne{3928064, 3141632, 2617344, 2244608};
constexpr int kFastestRate = 15;

constexpr int kFullRange = 9600;     // 96 dB, in hundredths
constexpr int kSustainStep = 300;    // 3 dB a step of the sustain level
constexpr int kLoudestSustain = 15;  // whose level is 93 dB, not 45
constexpr int kTotalLevelStep = 75;  // 0.75 dB a step of the total level

// A middle-octave note (block 4, frequency number with bit 9 set, as A4 has): key scale number
// 9. With key scale rate on, the rates rise by all of it; without, by a quarter of it.
constexpr int kMiddleKeyScaleNumber = 9;

constexpr long kShortAttack = 15000;     // 150 ms
constexpr long kSlowAttack = 20000;      // 200 ms
constexpr long kShortCheckTime = 50000;  // 500 ms
constexpr int kShortDrop = 5000;         // 50 dB
constexpr int kFullLevelMargin = 100;    // within 1 dB of the peak is full level
constexpr long kHeldTime = 200000;       // held: for 2 s after full level,
constexpr int kHeldDrop = 1200;          // no more than 12 dB below the peak
constexpr int kAdditiveMargin = 2000;    // a modulator heard within 20 dB of the carrier
constexpr int kNoisyFeedback = 6;        // feedback 6 or 7 on a modulator
constexpr int kNoisyModulatorLevel = 16 * kTotalLevelStep;  // louder than total level 16
constexpr long kSampleStep = 50;  // full level is looked for every 0.5 ms,
constexpr long kHeldStep = 1000;  // and what holds it every 10 ms

int AttackRate(const FmOperator& op) { return op.attackDecay >> 4; }
int DecayRate(const FmOperator& op) { return op.attackDecay & 15; }
int SustainLevel(const FmOperator& op) { return op.sustainRelease >> 4; }
int ReleaseRate(const FmOperator& op) { return op.sustainRelease & 15; }
bool Sustained(const FmOperator& op) { return (op.character & 0x20) != 0; }
bool KeyScaleRate(const FmOperator& op) { return (op.character & 0x10) != 0; }
int TotalLevel(const FmOperator& op) { return (op.level & 63) * kTotalLevelStep; }

// The time one of the tables gives for a rate value of the operator; -1 for rate 0, which
// never moves; 0 for an attack at the fastest rate, which is immediate.
long EnvelopeTime(const std::array<long, 4>& atRateOne, int rate, const FmOperator& op,
                  bool attack) {
  if (rate == 0) return -1;
  const int offset = KeyScaleRate(op) ? kMiddleKeyScaleNumber : kMiddleKeyScaleNumber / 4;
  const int effective = 4 * rate + offset;
  const int row = std::min(effective / 4, kFastestRate);
  if (attack && row == kFastestRate) return 0;
  return atRateOne[static_cast<std::size_t>(effective % 4)] >> (row - 1);
}

// Attenuation growing from `from` by 96 dB in `fullTime`, `elapsed` after it started.
long Falling(long from, long elapsed, long fullTime) {
  if (fullTime < 0) return from;
  if (fullTime == 0) return kFullRange;
  // In 64 bits: 96 dB times seconds of hundredths of a ms passes 32 (a long on Windows).
  return from + static_cast<long>(std::int64_t{kFullRange} * elapsed / fullTime);
}

}  // namespace

long AttackTime(const FmOperator& op) {
  return EnvelopeTime(kAttackAtRateOne, AttackRate(op), op, true);
}

int EnvelopeAttenuation(const FmOperator& op, long t) {
  const long attack = AttackTime(op);
  if (attack < 0) return kFullRange;
  // The attack is taken as a straight line in dB: only its length matters here.
  if (t < attack) return static_cast<int>(kFullRange - std::int64_t{kFullRange} * t / attack);
  const int sustainSteps = SustainLevel(op);
  const long sustain =
      sustainSteps == kLoudestSustain ? 9300 : static_cast<long>(sustainSteps) * kSustainStep;
  const long decay = EnvelopeTime(kDecayAtRateOne, DecayRate(op), op, false);
  // Sustain level 0 is reached with the attack: there the decay has nothing to do.
  long level = sustain == 0 ? 0 : Falling(0, t - attack, decay);
  if (level < sustain) return static_cast<int>(level);
  if (Sustained(op)) return static_cast<int>(std::min<long>(sustain, kFullRange));
  // A percussive envelope goes on falling, at the release rate, once it reaches the sustain
  // level; decay 0 never reaches a level below full.
  const long reachedSustain =
      sustain == 0 ? attack
      : decay <= 0 ? t
                   : attack + static_cast<long>(std::int64_t{decay} * sustain / kFullRange);
  const long release = EnvelopeTime(kDecayAtRateOne, ReleaseRate(op), op, false);
  level = Falling(sustain, t - reachedSustain, release);
  return static_cast<int>(std::min<long>(level, kFullRange));
}

namespace {

// What is heard at `t` (attenuation in hundredths of a dB, total level included): the carrier,
// or in additive mode whichever operator is louder at that moment.
long HeardLevel(const std::vector<const FmOperator*>& heard, long t) {
  long level = 2L * kFullRange;
  for (const FmOperator* op : heard) {
    level = std::min<long>(level, EnvelopeAttenuation(*op, t) + TotalLevel(*op));
  }
  return level;
}

std::string TimbreOf(const FmInstrument& instrument) {
  const bool additive = (instrument.feedbackConnection & 1) != 0;
  const int feedback = (instrument.feedbackConnection >> 1) & 7;
  const FmOperator& modulator = instrument.modulator;
  if (additive && AttackRate(modulator) != 0 &&
      TotalLevel(modulator) <= TotalLevel(instrument.carrier) + kAdditiveMargin) {
    return "additive";
  }
  if (feedback >= kNoisyFeedback && TotalLevel(modulator) < kNoisyModulatorLevel) return "noisy";
  return "FM";
}

// The operators heard: the carrier, and in additive mode the modulator, each where its attack
// ever starts.
std::vector<const FmOperator*> HeardOperators(const FmInstrument& instrument) {
  std::vector<const FmOperator*> heard;
  if (AttackRate(instrument.carrier) != 0) heard.push_back(&instrument.carrier);
  if ((instrument.feedbackConnection & 1) != 0 && AttackRate(instrument.modulator) != 0) {
    heard.push_back(&instrument.modulator);
  }
  return heard;
}

}  // namespace

bool IsSilentOnTheChip(const FmInstrument& instrument) {
  return HeardOperators(instrument).empty();
}

std::string DescribeFmSound(const FmInstrument& instrument) {
  const std::string timbre = TimbreOf(instrument);
  const std::vector<const FmOperator*> heard = HeardOperators(instrument);
  if (heard.empty()) return "silent " + timbre;

  long peak = 2L * kFullRange;
  // Every operator heard reaches its full level, its total level, at the end of its attack:
  // the loudest of them is the peak.
  for (const FmOperator* op : heard) peak = std::min<long>(peak, TotalLevel(*op));
  long fullAt = 0;
  // Looked for only as far as "slow" begins: later than that it is slow, however much later.
  while (fullAt <= kSlowAttack && HeardLevel(heard, fullAt) > peak + kFullLevelMargin) {
    fullAt += kSampleStep;
  }
  // Two operators as loud as each other are at full level together only when the slower one
  // is: its attack decides.
  if (heard.size() == 2 &&
      std::abs(TotalLevel(*heard[0]) - TotalLevel(*heard[1])) <= kFullLevelMargin) {
    fullAt = std::max(fullAt, std::max(AttackTime(*heard[0]), AttackTime(*heard[1])));
  }
  bool held = true;
  for (long t = fullAt; t <= fullAt + kHeldTime && held; t += kHeldStep) {
    held = HeardLevel(heard, t) - peak <= kHeldDrop;
  }

  std::string sound = "decaying";
  if (fullAt <= kShortAttack && HeardLevel(heard, kShortCheckTime) - peak >= kShortDrop) {
    sound = "short";
  } else if (fullAt > kSlowAttack) {
    sound = "slow";
  } else if (held) {
    sound = "held";
  }
  return sound + " " + timbre;
}

namespace {

// Each value of an operator's multiple (the low four bits of 20) in halves of the note's
// frequency: 0 is a half, 11 counts as 10, 13 as 12 and 14 as 15.
constexpr std::array<int, 16> kMultipleHalves{1,  2,  4,  6,  8,  10, 12, 14,
                                              16, 18, 20, 20, 24, 24, 30, 30};
// 12 log2(h / 2) for h halves, rounded: the semitones a partial at h halves lies from the note.
constexpr std::array<int, 31> kSemitonesOfHalves{0,  -12, 0,  7,  12, 16, 19, 22, 24, 26, 28,
                                                 30, 31,  32, 34, 35, 36, 37, 38, 39, 40, 41,
                                                 42, 42,  43, 44, 44, 45, 46, 46, 47};
// A modulator louder than total level 24 (18 dB) puts sidebands below the carrier that are
// heard; a softer one leaves the carrier's own partial the lowest.
constexpr int kSidebandModulatorLevel = 24 * kTotalLevelStep;

int MultipleHalves(const FmOperator& op) { return kMultipleHalves[op.character & 15]; }

// An operator's waveform 2 or 3 (the sine's halves both upward, or its rising quarters) repeats
// twice a cycle: what it sounds is an octave up.
int WaveformFactor(const FmOperator& op) { return (op.waveform & 3) >= 2 ? 2 : 1; }

}  // namespace

std::optional<int> SoundingSemitones(const FmInstrument& instrument) {
  if (IsSilentOnTheChip(instrument) || TimbreOf(instrument) == "noisy") return std::nullopt;
  const int carrier = MultipleHalves(instrument.carrier);
  const int modulator = MultipleHalves(instrument.modulator);
  const bool modulatorStarts = AttackRate(instrument.modulator) != 0;
  int lowest = carrier;
  if ((instrument.feedbackConnection & 1) != 0) {
    // Each operator heard on its own.
    const int carrierHeard = carrier * WaveformFactor(instrument.carrier);
    const int modulatorHeard = modulator * WaveformFactor(instrument.modulator);
    lowest = carrierHeard;
    if (AttackRate(instrument.carrier) == 0) {
      lowest = modulatorHeard;  // a carrier that never starts is not heard
    } else if (modulatorStarts && TimbreOf(instrument) == "additive") {
      lowest = std::min(carrierHeard, modulatorHeard);
    }
  } else {
    if (modulatorStarts && TotalLevel(instrument.modulator) < kSidebandModulatorLevel) {
      // The sidebands at the carrier's multiple plus and minus multiples of the modulator's.
      for (int k = 1; k * modulator < 2 * carrier; ++k) {
        const int distance = std::abs(carrier - k * modulator);
        if (distance != 0) lowest = std::min(lowest, distance);
      }
    }
    lowest *= WaveformFactor(instrument.carrier);
  }
  return kSemitonesOfHalves[static_cast<std::size_t>(std::min(lowest, 30))];
}

std::string SoundingPitchWord(const FmInstrument& instrument) {
  const std::optional<int> semitones = SoundingSemitones(instrument);
  if (!semitones || *semitones == 0) return {};
  std::string word = *semitones > 0 ? "+" : "";
  word += std::to_string(*semitones);
  return word;
}

}  // namespace trackconv
