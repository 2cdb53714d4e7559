#pragma once
// How the players move the pitch of a channel's note from tick to tick: arpeggios, slides and
// glides (tone portamento), with the F-number arithmetic they use.

#include <array>
#include <cstdint>

#include "trackconv/pitch_motion.h"

namespace trackconv {

/// One channel's pitch as the player keeps it.
class ChannelPitch {
 public:
  /// The note table an arpeggio's notes come from (PlayRules::noteFnumbers).
  explicit ChannelPitch(const std::array<std::uint16_t, 12>& noteFnumbers)
      : noteFnumbers_(noteFnumbers) {}

  /// A note struck at `pitch`, the players' note `playerNote` (1-96, what an arpeggio counts
  /// from), which is also where a glide without a note of its own stays.
  void Strike(ChipPitch pitch, std::uint8_t playerNote);
  /// A row's motion from its tick on; what moves at the row's tick moves now. A glide goes to
  /// `pitch` where its cell has a note.
  void TakeRow(const PitchMotion& motion, bool hasNote, ChipPitch pitch);
  /// One tick after the row's: the arpeggio, slide or glide moves on.
  void MoveLaterTick();

  ChipPitch now() const { return now_; }

 private:
  void SlideUp(int amount);
  void SlideDown(int amount);
  void PlayNote(int playerNote);
  // The pitch as one number that orders pitches (a block is 1024 F-numbers), for a glide.
  static int Height(ChipPitch pitch) { return pitch.fnumber + 1024 * pitch.block; }

  const std::array<std::uint16_t, 12>& noteFnumbers_;
  ChipPitch now_;
  ChipPitch glideTo_;
  std::uint8_t playerNote_ = 0;
  std::uint8_t glideAmount_ = 0;
  std::uint8_t arpeggioTurn_ = 0;
  PitchMotion motion_;
};

}  // namespace trackconv
