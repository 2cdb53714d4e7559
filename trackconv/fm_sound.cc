#include "trackconv/fm_sound.h"

#include <algorithm>
#include <array>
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
constexpr int kHeldSustainSteps = 4;     // 12 dB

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
  return from + kFullRange * elapsed / fullTime;
}

}  // namespace

long AttackTime(const FmOperator& op) {
  return EnvelopeTime(kAttackAtRateOne, AttackRate(op), op, true);
}

int EnvelopeAttenuation(const FmOperator& op, long t) {
  const long attack = AttackTime(op);
  if (attack < 0) return kFullRange;
  // The attack is taken as a straight line in dB: only its length matters here.
  if (t < attack) return static_cast<int>(kFullRange - kFullRange * t / attack);
  const int sustainSteps = SustainLevel(op);
  const long sustain =
      sustainSteps == kLoudestSustain ? 9300 : static_cast<long>(sustainSteps) * kSustainStep;
  const long decay = EnvelopeTime(kDecayAtRateOne, DecayRate(op), op, false);
  long level = Falling(0, t - attack, decay);
  if (level < sustain) return static_cast<int>(level);
  if (Sustained(op)) return static_cast<int>(std::min<long>(sustain, kFullRange));
  // A percussive envelope goes on falling, at the release rate, once it reaches the sustain
  // level; decay 0 never reaches it.
  const long reachedSustain = decay <= 0 ? t : attack + decay * sustain / kFullRange;
  const long release = EnvelopeTime(kDecayAtRateOne, ReleaseRate(op), op, false);
  level = Falling(sustain, t - reachedSustain, release);
  return static_cast<int>(std::min<long>(level, kFullRange));
}

std::string DescribeFmSound(const FmInstrument& instrument) {
  const bool additive = (instrument.feedbackConnection & 1) != 0;
  const int feedback = (instrument.feedbackConnection >> 1) & 7;
  const std::string timbre = additive ? "additive" : feedback >= 6 ? "noisy" : "FM";
  const FmOperator& carrier = instrument.carrier;
  if (AttackRate(carrier) == 0) return "silent " + timbre;

  // What is heard: the carrier, or in additive mode whichever operator is louder at each
  // moment (its envelope and its total level).
  std::vector<const FmOperator*> heard{&carrier};
  if (additive && AttackRate(instrument.modulator) != 0) heard.push_back(&instrument.modulator);
  int peak = kFullRange * 2;
  for (const FmOperator* op : heard) peak = std::min(peak, TotalLevel(*op));
  long fullAt = -1;
  for (const FmOperator* op : heard) {
    if (TotalLevel(*op) == peak && (fullAt < 0 || AttackTime(*op) < fullAt))
      fullAt = AttackTime(*op);
  }
  int later = kFullRange * 2;
  for (const FmOperator* op : heard) {
    later = std::min(later, EnvelopeAttenuation(*op, kShortCheckTime) + TotalLevel(*op));
  }

  std::string sound = "decaying";
  if (fullAt <= kShortAttack && later - peak >= kShortDrop) {
    sound = "short";
  } else if (fullAt > kSlowAttack) {
    sound = "slow";
  } else if (Sustained(carrier) && SustainLevel(carrier) <= kHeldSustainSteps) {
    sound = "held";
  }
  return sound + " " + timbre;
}

}  // namespace trackconv
