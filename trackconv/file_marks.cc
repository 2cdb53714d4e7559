/*
 * Tells PRQ files and previews by their leading bytes alone; each test checks the length before it
 * reads, so an empty or short file is simply not of the kind.
 */
#include "trackconv/file_marks.h"

#include <algorithm>
#include <string_view>

namespace trackconv {
namespace {

constexpr std::size_t kTrackStart = kPreviewHeader.size() + 8;  // "MTrk" and its length

bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

}  // namespace

bool IsAPrqFile(std::span<const std::uint8_t> start) { return StartsWith(start, kPrqLeadingBytes); }

bool IsAPreview(std::span<const std::uint8_t> start) {
  constexpr std::string_view kTrackName = "MTrk";
  // At least 14 + 8 + 3 = 25 bytes, so the name compared here and track[0] to track[2] below
  // exist.
  if (!StartsWith(start, kPreviewHeader) || start.size() < kTrackStart + 3 ||
      !std::equal(kTrackName.begin(), kTrackName.end(), start.begin() + kPreviewHeader.size())) {
    return false;
  }
  const std::span<const std::uint8_t> track = start.subspan(kTrackStart);
  if (StartsWith(track, kPreviewMarkEvent)) return true;
  // A mark event cut short ends here too, and its FF 7F matches none of these types.
  return track[0] == 0x00 && track[1] == 0xFF &&
         (track[2] == 0x03 || track[2] == 0x01 || track[2] == 0x51);
}

}  // namespace trackconv
