#pragma once
// The marks that tell the files these programs write from any other: a save replaces an
// existing file only where it carries the mark of the kind being written (or is empty), and an
// importer refuses a file that carries one.

#include <array>
#include <cstdint>

namespace trackconv {

/// The bytes every PRQ file starts with, whatever the song: six zero bytes, the last pattern's
/// number (19, 16 bits) and the byte 18.
inline constexpr std::array<std::uint8_t, 9> kPrqLeadingBytes{0, 0, 0, 0, 0, 0, 19, 0, 18};

/// The bytes every Standard MIDI File starts with: its header chunk's name.
inline constexpr std::array<std::uint8_t, 4> kMidiLeadingBytes{'M', 'T', 'h', 'd'};

}  // namespace trackconv
