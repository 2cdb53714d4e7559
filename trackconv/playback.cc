#include "trackconv/playback.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "trackconv/channel_pitch.h"
#include "trackconv/chip_pitch.h"

namespace trackconv {

void PlayRules::Clear() {
  orders.clear();
  firstSpeed = 6;
  firstTicksPerTenSeconds = 500;
  title.clear();
  noteFnumbers.fill(0);
  for (auto& pattern : rows) pattern.fill(RowFlow{});
  // A song's cells are 138 KB: cleared as bytes, in one pass, as the zero cell is all zeros.
  static_assert(std::is_trivially_copyable_v<PlayedCell>);
  std::memset(static_cast<void*>(cells.data()), 0, sizeof cells);
}

namespace {

// Each channel's pitch as the player moves it, and where it stands against the note the
// channel sounds: a pitch change goes into the timeline only while a note sounds, and only
// where the pitch lands on another fine step.
class ChannelPitches {
 public:
  explicit ChannelPitches(const PlayRules& rules) {
    for (int k = 0; k < kSourceChannels; ++k) pitches_.emplace_back(rules.noteFnumbers);
  }

  // What the channel's cell does to its note, at the cell's row's tick. Whether the cell is
  // heard there: a glide's note is not struck.
  bool TakeCell(std::size_t k, const PlayedCell& cell) {
    ChannelPitch& pitch = pitches_[k];
    bool heard = true;
    if (cell.note == PlayedCell::kRelease) {
      sounding_[k] = false;
    } else if (cell.note != PlayedCell::kNothing) {
      if (cell.motion.kind == PitchMotion::Kind::kGlide) {
        heard = false;
      } else {
        pitch.Strike(cell.pitch, cell.playerNote);
        sounding_[k] = true;
        told_[k] = pitch.now();
        struckAt_[k] = Fine(told_[k]);
        sent_[k] = struckAt_[k];
      }
    }
    const bool hasNote = cell.note != PlayedCell::kNothing && cell.note != PlayedCell::kRelease;
    pitch.TakeRow(cell.motion, hasNote, cell.pitch);
    return heard;
  }

  void MoveLaterTick() {
    for (ChannelPitch& pitch : pitches_) pitch.MoveLaterTick();
  }

  // A pitch change for each sounding channel whose pitch has moved since it was last told.
  void TellChanges(std::uint32_t tick, const PatternRow& row, std::vector<ChannelEvent>& events) {
    for (std::size_t k = 0; k < pitches_.size(); ++k) {
      // Most ticks move nothing: the chip's pitch is compared before its fine pitch is sought.
      if (!sounding_[k] || pitches_[k].now() == told_[k]) continue;
      told_[k] = pitches_[k].now();
      const int now = Fine(told_[k]);
      if (now == sent_[k]) continue;
      sent_[k] = now;
      ChannelEvent event{tick, static_cast<std::uint8_t>(k), PlayedCell{}, row.bytes[3 * k + 2]};
      event.moved = static_cast<std::int16_t>(now - struckAt_[k]);
      events.push_back(event);
    }
  }

 private:
  static int Fine(ChipPitch pitch) { return FinePitchOfChipPitch(pitch.fnumber, pitch.block); }

  std::vector<ChannelPitch> pitches_;
  std::array<bool, kSourceChannels> sounding_{};
  std::array<int, kSourceChannels> struckAt_{};
  std::array<int, kSourceChannels> sent_{};
  std::array<ChipPitch, kSourceChannels> told_{};
};

}  // namespace

SongTimeline PlaySong(const PlayRules& rules, const PatternGrid& grid) {
  SongTimeline timeline;
  ChannelPitches pitches(rules);
  timeline.rates.push_back({0, rules.firstTicksPerTenSeconds});
  std::vector<bool> played(rules.orders.size(), false);
  std::uint32_t tick = 0;
  std::uint32_t speed = rules.firstSpeed;
  std::size_t order = 0;
  int startRow = 0;
  while (order < rules.orders.size() && !played[order]) {
    played[order] = true;
    const OrderStep step = rules.orders[order];
    if (step.kind == OrderStep::Kind::kEnd) break;
    if (step.kind == OrderStep::Kind::kJump) {
      order = step.value;
      startRow = 0;
      continue;
    }
    std::size_t next = order + 1;
    int nextRow = 0;
    if (step.value >= kPatternCount) {
      ++timeline.ordersSkipped;
      order = next;
      startRow = 0;
      continue;
    }
    const std::size_t p = step.value;
    for (int r = startRow; r < kRowsPerPattern; ++r) {
      const RowFlow& flow = rules.rows[p][static_cast<std::size_t>(r)];
      if (flow.speed != 0) speed = flow.speed;
      if (flow.ticksPerTenSeconds != 0 &&
          flow.ticksPerTenSeconds != timeline.rates.back().ticksPerTenSeconds) {
        if (timeline.rates.back().tick == tick) timeline.rates.pop_back();
        timeline.rates.push_back({tick, flow.ticksPerTenSeconds});
      }
      const PatternRow& converted = grid.patterns[p][static_cast<std::size_t>(r)];
      // The row's tick: the last row's motion moves once more, then the row's cells play.
      if (tick != 0) pitches.MoveLaterTick();
      for (int k = 0; k < kSourceChannels; ++k) {
        const PlayedCell& cell =
            rules.cells[p][static_cast<std::size_t>(r)][static_cast<std::size_t>(k)];
        const bool heard = pitches.TakeCell(static_cast<std::size_t>(k), cell);
        if (!heard || (cell.note == PlayedCell::kNothing && cell.level == 0)) continue;
        const std::uint8_t patch = converted.bytes[static_cast<std::size_t>(3 * k + 2)];
        timeline.events.push_back({tick, static_cast<std::uint8_t>(k), cell, patch});
      }
      pitches.TellChanges(tick, converted, timeline.events);
      for (std::uint32_t later = 1; later < speed; ++later) {
        pitches.MoveLaterTick();
        pitches.TellChanges(tick + later, converted, timeline.events);
      }
      tick += speed;
      if (flow.breakToRow != RowFlow::kNone || flow.jumpToOrder != RowFlow::kNone) {
        if (flow.jumpToOrder != RowFlow::kNone) next = flow.jumpToOrder;
        // A row past the pattern's end leaves nothing of the next order to play.
        if (flow.breakToRow != RowFlow::kNone) {
          if (flow.breakToRow < kRowsPerPattern) {
            nextRow = flow.breakToRow;
          } else if (next < played.size()) {
            played[next] = true;
            ++next;
          }
        }
        break;
      }
    }
    order = next;
    startRow = nextRow;
  }
  timeline.endTick = tick;
  return timeline;
}

}  // namespace trackconv
