#include "trackconv/channel_pitch.h"

#include <algorithm>

namespace trackconv {
namespace {

// The players keep a sliding F-number within an octave, from 342 to 686, and go on in the next
// block past either end, as far as blocks 0 and 7 reach.
constexpr int kOctaveTop = 686;
constexpr int kOctaveBottom = 342;
constexpr int kTopBlock = 7;
constexpr int kHighestFnumber = 1023;
constexpr int kHighestPlayerNote = 96;

}  // namespace

void ChannelPitch::Strike(ChipPitch pitch, std::uint8_t playerNote) {
  now_ = pitch;
  glideTo_ = pitch;
  playerNote_ = playerNote;
}

void ChannelPitch::TakeRow(const PitchMotion& motion, bool hasNote, ChipPitch pitch) {
  motion_ = motion;
  const int amount = motion_.amount;
  switch (motion_.kind) {
    case PitchMotion::Kind::kGlide:
      // A glide's note is where it goes, not struck; without an amount the last one's holds.
      if (hasNote) glideTo_ = pitch;
      if (amount != 0) glideAmount_ = motion_.amount;
      break;
    case PitchMotion::Kind::kFineUp:
      SlideUp(amount);
      break;
    case PitchMotion::Kind::kFineDown:
      SlideDown(amount);
      break;
    case PitchMotion::Kind::kStepUp:
      now_.fnumber = static_cast<std::uint16_t>(std::min(now_.fnumber + amount, kHighestFnumber));
      break;
    case PitchMotion::Kind::kStepDown:
      now_.fnumber = static_cast<std::uint16_t>(std::max(now_.fnumber - amount, 1));
      break;
    default:
      break;
  }
}

void ChannelPitch::MoveLaterTick() {
  switch (motion_.kind) {
    case PitchMotion::Kind::kArpeggio:
      // The turn goes round from tick to tick whatever the rows and notes between.
      arpeggioTurn_ = static_cast<std::uint8_t>(arpeggioTurn_ < 2 ? arpeggioTurn_ + 1 : 0);
      PlayNote(playerNote_ + (arpeggioTurn_ == 0 ? 0 : motion_.arpeggio[arpeggioTurn_ - 1u]));
      break;
    case PitchMotion::Kind::kSlideUp:
      SlideUp(motion_.amount);
      break;
    case PitchMotion::Kind::kSlideDown:
      SlideDown(motion_.amount);
      break;
    case PitchMotion::Kind::kGlide:
      if (Height(now_) < Height(glideTo_)) {
        SlideUp(glideAmount_);
        if (Height(now_) > Height(glideTo_)) now_ = glideTo_;
      } else if (Height(now_) > Height(glideTo_)) {
        SlideDown(glideAmount_);
        if (Height(now_) < Height(glideTo_)) now_ = glideTo_;
      }
      break;
    default:
      break;
  }
}

void ChannelPitch::SlideUp(int amount) {
  int fnumber = now_.fnumber + amount;
  if (fnumber > kOctaveTop) {
    if (now_.block < kTopBlock) {
      ++now_.block;
      fnumber >>= 1;
    } else {
      fnumber = kOctaveTop;
    }
  }
  now_.fnumber = static_cast<std::uint16_t>(fnumber);
}

void ChannelPitch::SlideDown(int amount) {
  int fnumber = now_.fnumber - amount;
  if (fnumber < kOctaveBottom) {
    if (now_.block > 0) {
      --now_.block;
      fnumber = std::max(fnumber, 0) << 1;
    } else {
      fnumber = kOctaveBottom;
    }
  }
  now_.fnumber = static_cast<std::uint16_t>(fnumber);
}

void ChannelPitch::PlayNote(int playerNote) {
  // The players' notes count from 1, C of block 0; the highest plays B of block 7.
  const int note = std::clamp(playerNote, 1, kHighestPlayerNote) - 1;
  now_ = ChipPitch{noteFnumbers_[static_cast<std::size_t>(note % 12)],
                   static_cast<std::uint8_t>(note / 12)};
}

}  // namespace trackconv
