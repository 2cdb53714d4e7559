#pragma once
// What an FM instrument sounds like, told from its OPL2 registers: how its level moves after
// key-on (from the chip's published envelope rates) and how it makes its timbre. A hint for
// choosing a General MIDI patch; nothing here guesses a patch.

#include <cstdint>
#include <string>

namespace trackconv {

/// One operator's registers, as the chip has them at 20, 40, 60, 80 and E0 (plus its offset).
struct FmOperator {
  std::uint8_t character = 0;       ///< 20: tremolo, vibrato, sustained envelope, KSR, multiple
  std::uint8_t level = 0;           ///< 40: key scale level, total level (0.75 dB a step)
  std::uint8_t attackDecay = 0;     ///< 60: attack rate, decay rate
  std::uint8_t sustainRelease = 0;  ///< 80: sustain level (3 dB a step), release rate
  std::uint8_t waveform = 0;        ///< E0

  bool operator==(const FmOperator&) const = default;
};

/// A two-operator instrument: the modulator, the carrier, and C0 (feedback, connection).
struct FmInstrument {
  FmOperator modulator;
  FmOperator carrier;
  std::uint8_t feedbackConnection = 0;

  bool operator==(const FmInstrument&) const = default;
};

/// An operator's envelope attenuation (in hundredths of a dB, 0 at full level, at most 9600)
/// `hundredthsOfMs` after key-on with the key held, for a middle-octave note.
int EnvelopeAttenuation(const FmOperator& op, long hundredthsOfMs);

/// How long the operator's attack takes to reach full level, in hundredths of a ms; -1 if it
/// never does (attack rate 0).
long AttackTime(const FmOperator& op);

/// Whether no operator is heard: the carrier's attack rate is 0, and so is the modulator's
/// where it is heard too (additive mode). DescribeFmSound's "silent".
bool IsSilentOnTheChip(const FmInstrument& instrument);

/// The sound word (silent, short, slow, held, decaying), a blank, and the timbre word
/// (additive, noisy, FM): "short additive".
std::string DescribeFmSound(const FmInstrument& instrument);

}  // namespace trackconv
