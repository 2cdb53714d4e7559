#pragma once
// What an FM instrument sounds like, told from its OPL2 registers: how its level moves after
// key-on (from the chip's published envelope rates) and how it makes its timbre. A hint for
// choosing a General MIDI patch; nothing here guesses a patch.

#include <cstdint>
#include <optional>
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

/// Where the instrument sounds against the note the channel plays, in semitones: the lowest
/// partial of its spectrum that is heard. In FM mode that is the carrier's multiple, or where
/// the modulator is deep enough to be heard in sidebands (its total level below 24, 18 dB) the
/// lowest of the carrier's multiple and its distances to multiples of the modulator's; in
/// additive mode the lower of the two operators heard. Multiple 0 is a half. None for an
/// instrument silent on the chip or noisy.
std::optional<int> SoundingSemitones(const FmInstrument& instrument);

/// "+12", "+19", "-12": the sounding pitch as a word of the listing; empty where the
/// instrument sounds at its note, or has no pitch to tell.
std::string SoundingPitchWord(const FmInstrument& instrument);

}  // namespace trackconv
