#pragma once
// The pitch an OPL2 chip plays, as the nearest MIDI note, and how far apart two of its pitches
// are.

#include <cstdint>

namespace trackconv {

/// The MIDI note (0-127) nearest the frequency the chip plays for F-number `fnumber` (0-1023)
/// in block `block` (0-7): fnumber x 49,716 Hz / 2^(20 - block).
std::uint8_t MidiNoteOfChipPitch(int fnumber, int block);

/// Steps of the fine pitch scale: 32 to a semitone.
inline constexpr int kFineStepsPerSemitone = 32;

/// Where F-number `fnumber` (1-1023) in block `block` (0-7) lies on a scale of 32 steps to the
/// semitone, rounded down; only the distance between two such pitches means anything. 0 for an
/// F-number of 0, which sounds nothing.
int FinePitchOfChipPitch(int fnumber, int block);

}  // namespace trackconv
