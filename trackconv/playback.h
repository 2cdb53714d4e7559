#pragma once
// How the source's players play a converted song, which the PRQ file does not hold: the order
// they follow, the speed and timer rate of each row, and the note each cell strikes. The
// importer that knows the format fills the rules; one walk turns them into the song's timeline
// for a writer that plays it (the MIDI preview).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trackconv/pitch_motion.h"
#include "trackconv/song.h"

namespace trackconv {

/// The velocity of a note the chip plays `steps` total-level steps (0.75 dB each) below the
/// instrument's own level: 127 x 10^(-0.75 steps / 40), as synthesizers take velocity (40 log10
/// of it, in dB); a note at the instrument's level or louder has 127.
inline constexpr std::array<std::uint8_t, 64> kVelocityOfLevelSteps{
    127, 122, 116, 112, 107, 102, 98, 94, 90, 86, 82, 79, 76, 72, 69, 66, 64, 61, 58, 56, 54, 51,
    49,  47,  45,  43,  41,  40,  38, 36, 35, 33, 32, 31, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
    19,  18,  17,  17,  16,  15,  15, 14, 13, 13, 12, 12, 11, 11, 10, 10, 10, 9,  9,  8};
inline std::uint8_t VelocityOfLevelSteps(int steps) {
  return kVelocityOfLevelSteps[static_cast<std::size_t>(std::clamp(steps, 0, 63))];
}

/// What a cell makes its channel do when the player reaches it.
struct PlayedCell {
  static constexpr std::uint8_t kNothing = 0;
  static constexpr std::uint8_t kRelease = 0xFF;
  /// The MIDI note nearest the pitch the chip plays (1-127); kNothing; or kRelease, a key-off.
  std::uint8_t note = kNothing;
  /// 1-127 where the cell sets the note's volume; 0 where it sets none.
  std::uint8_t velocity = 0;
  /// On a cell without a note: 1-127 where it sets the level of the note its channel holds, as a
  /// velocity would; 0 where it sets none.
  std::uint8_t level = 0;
  /// The chip's pitch of the note (of the note a glide goes to); the players' note number
  /// (1-96), which an arpeggio counts from.
  ChipPitch pitch;
  std::uint8_t playerNote = 0;
  PitchMotion motion;
};

/// What a row does to the order of play and its timing; each field where some cell of the row
/// says so.
struct RowFlow {
  static constexpr std::uint8_t kNone = 0xFF;
  std::uint8_t speed = 0;                ///< ticks per row from this row on (1-255); 0: unchanged
  std::uint16_t ticksPerTenSeconds = 0;  ///< the timer's rate from this row on; 0: unchanged
  std::uint8_t breakToRow = kNone;       ///< the next order starts at this row (64 or more: none)
  std::uint8_t jumpToOrder = kNone;      ///< the song goes on at this order, after this row
};

/// One entry of the order list as the player follows it.
struct OrderStep {
  enum class Kind : std::uint8_t { kPattern, kJump, kEnd };
  Kind kind = Kind::kEnd;
  std::uint8_t value = 0;  ///< the pattern (kPattern) or the order index (kJump)
};

/// Everything the players' way with the song comes to, filled by the importer.
struct PlayRules {
  std::vector<OrderStep> orders;
  std::uint8_t firstSpeed = 6;
  std::uint16_t firstTicksPerTenSeconds = 500;
  std::string title;  ///< the song's name, where the format has one
  /// The F-numbers of C to B, which the players' note numbers 1-96 play in blocks 0-7 (an
  /// arpeggio's notes).
  std::array<std::uint16_t, 12> noteFnumbers{};
  std::array<std::array<RowFlow, kRowsPerPattern>, kPatternCount> rows{};
  std::array<std::array<std::array<PlayedCell, kSourceChannels>, kRowsPerPattern>, kPatternCount>
      cells{};

  /// Back to no song at all, for the next song of a batch.
  void Clear();
};

/// A source channel striking a note, letting it go, changing its level, or (a cell of
/// kNothing and no level) its pitch, at a tick of the song.
struct ChannelEvent {
  std::uint32_t tick = 0;
  std::uint8_t channel = 0;  ///< source channel, 0-8
  PlayedCell cell;
  std::uint8_t patch = 0;  ///< the PRQ cell's patch byte
  /// On a pitch change: how far the chip's pitch now lies from the pitch the note was struck at,
  /// in fine steps (kFineStepsPerSemitone to a semitone).
  std::int16_t moved = 0;
  bool IsPitchChange() const { return cell.note == PlayedCell::kNothing && cell.level == 0; }
};

/// From `tick` on, the timer runs at `ticksPerTenSeconds` / 10 ticks a second.
struct TimerRate {
  std::uint32_t tick = 0;
  std::uint16_t ticksPerTenSeconds = 0;
};

/// The song once through, as the player times it.
struct SongTimeline {
  std::vector<TimerRate> rates;  ///< the first at tick 0
  /// In time order; within a tick, the cells' events in channel order, then the pitch changes.
  std::vector<ChannelEvent> events;
  std::uint32_t endTick = 0;
  std::size_t ordersSkipped = 0;  ///< orders naming a pattern past the 20th, not played
};

/// Follows the order list once through: a jump to an order already played, an end mark or
/// the list's end (where a player would loop) ends it. Patches come from the PRQ cells.
SongTimeline PlaySong(const PlayRules& rules, const PatternGrid& grid);

}  // namespace trackconv
