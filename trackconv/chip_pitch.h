#pragma once
// The pitch an OPL2 chip plays, as the nearest MIDI note.

#include <cstdint>

namespace trackconv {

/// The MIDI note (0-127) nearest the frequency the chip plays for F-number `fnumber` (0-1023)
/// in block `block` (0-7): fnumber x 49,716 Hz / 2^(20 - block).
std::uint8_t MidiNoteOfChipPitch(int fnumber, int block);

}  // namespace trackconv
