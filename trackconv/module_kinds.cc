/*
 * Judges from raw bytes whether a file can be an HSC module, mostly by ruling out what it cannot
 * be. The head test has to come first, since it proves the order list is there to be cut out. The
 * list then tells an HscModuleCheck which patterns matter, and Refuses sees the patterns one by
 * one. RefusesTheWhole is asked last because it reads flags those calls set.
 */
#include "trackconv/module_kinds.h"

#include <algorithm>
#include <string_view>

#include "trackconv/file_marks.h"

namespace trackconv {
namespace {

bool HoldsAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view mark) {
  return bytes.size() >= offset + mark.size() &&
         std::equal(mark.begin(), mark.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> mark) {
  return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

}  // namespace

bool CarriesAnAmdMark(std::span<const std::uint8_t> head) {
  return std::any_of(kAmdMarks.begin(), kAmdMarks.end(),
                     [&](std::string_view mark) { return HoldsAt(head, kAmdMarkOffset, mark); });
}

bool IsNoHscModule(std::span<const std::uint8_t> head, std::size_t bytesRead) {
  return bytesRead < kHscHeadBytes || StartsWith(head, kPrqLeadingBytes) ||
         CarriesAnAmdMark(head) || StartsWith(head, kMidiLeadingBytes);
}

HscModuleCheck::HscModuleCheck(std::span<const std::uint8_t, 51> orderList) {
  for (const std::uint8_t order : orderList) {
    if (order == kHscEndOfOrders) break;
    // A list of 02 81 05 FF 07 names patterns 2 and 5: the jump is passed over, and nothing after
    // the end mark counts.
    if (order < kHscJumpMark) {
      named_[order] = true;
      highestNamed_ = std::max(highestNamed_, static_cast<int>(order));
    }
  }
}

bool HscModuleCheck::Refuses(int p, std::span<const std::uint8_t> bytes, std::size_t filled) {
  if (filled == 0) return false;
  // Set before the test for named patterns, so that a file holding only unnamed ones is refused at
  // the end.
  anyPatternByte_ = true;
  if (p >= static_cast<int>(named_.size()) || !named_[static_cast<std::size_t>(p)]) return false;
  namedInside_ = true;
  for (std::size_t at = 0; at + 1 < filled; at += 2) {
    const std::uint8_t effect = bytes[at + 1];
    if (bytes[at] < 0x80 &&
        ((effect >= 0x07 && effect <= 0x0F) || (effect >= 0x70 && effect <= 0x9F))) {
      return true;
    }
  }
  return false;
}

bool PassesTheHscChecks(std::span<const std::uint8_t> file) {
  if (IsNoHscModule(file, file.size())) return false;
  HscModuleCheck check(file.subspan(1536).first<51>());
  for (std::size_t start = kHscHeadBytes; start < file.size(); start += kHscPatternBytes) {
    const int p = static_cast<int>((start - kHscHeadBytes) / kHscPatternBytes);
    // Stopping here cannot change the verdict: later patterns are all unnamed, and pattern 0 has
    // already set anyPatternByte_.
    if (p > check.highestNamed() && p >= 20) break;
    const std::span<const std::uint8_t> pattern =
        file.subspan(start, std::min(kHscPatternBytes, file.size() - start));
    if (check.Refuses(p, pattern, pattern.size())) return false;
  }
  return !check.RefusesTheWhole();
}

}  // namespace trackconv
