#include "trackconv/playback.h"

#include <algorithm>

namespace trackconv {

void PlayRules::Clear() {
  orders.clear();
  firstSpeed = 6;
  firstTicksPerTenSeconds = 500;
  title.clear();
  for (auto& pattern : rows) pattern.fill(RowFlow{});
  for (auto& pattern : cells) {
    for (auto& row : pattern) row.fill(PlayedCell{});
  }
}

SongTimeline PlaySong(const PlayRules& rules, const PatternGrid& grid) {
  SongTimeline timeline;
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
      for (int k = 0; k < kSourceChannels; ++k) {
        const PlayedCell cell =
            rules.cells[p][static_cast<std::size_t>(r)][static_cast<std::size_t>(k)];
        if (cell.note == PlayedCell::kNothing && cell.level == 0) continue;
        const std::uint8_t patch = converted.bytes[static_cast<std::size_t>(3 * k + 2)];
        timeline.events.push_back({tick, static_cast<std::uint8_t>(k), cell, patch});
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
