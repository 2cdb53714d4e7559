#pragma once
// A pitch as the chip takes it, and what a cell does to the pitch of its channel's note.

#include <array>
#include <cstdint>

namespace trackconv {

/// A pitch as the chip takes it: an F-number (0-1023) in a block (0-7).
struct ChipPitch {
  std::uint16_t fnumber = 0;
  std::uint8_t block = 0;
  friend bool operator==(ChipPitch, ChipPitch) = default;
};

/// What a cell does to the pitch of the note its channel holds, from the row's tick until the
/// next row's: each later tick, or once at the row's own tick. Sliding F-numbers go on into
/// the next block past 686 and the one below under 342, as the players fold them.
struct PitchMotion {
  enum class Kind : std::uint8_t {
    kNone,
    kArpeggio,   ///< each later tick in turn: the note, `arpeggio[0]`, `arpeggio[1]` semitones up
    kSlideUp,    ///< each later tick, the F-number `amount` up
    kSlideDown,  ///< each later tick, the F-number `amount` down
    kGlide,      ///< each later tick, `amount` (0: the last glide's) toward the cell's pitch
    kFineUp,     ///< at the row's tick, the F-number `amount` up
    kFineDown,   ///< at the row's tick, the F-number `amount` down
    kStepUp,     ///< at the row's tick, the F-number `amount` up, within its block
    kStepDown,   ///< at the row's tick, the F-number `amount` down, within its block
  };
  Kind kind = Kind::kNone;
  std::uint8_t amount = 0;
  std::array<std::uint8_t, 2> arpeggio{};
};

}  // namespace trackconv
