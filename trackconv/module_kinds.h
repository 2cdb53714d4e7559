#pragma once
// What tells the two programs' modules apart: the marks and checks by which adconvh refuses a
// file that is no HSC module, which a report also uses to say which program reads a file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace trackconv {

/// An HSC module's layout: the instrument block, the order list, then patterns of 64 rows of
/// nine two-byte cells (a note byte, an effect byte).
inline constexpr std::size_t kHscHeadBytes = 1536 + 51;
inline constexpr std::size_t kHscPatternBytes = 64 * 9 * 2;
inline constexpr std::uint8_t kHscEndOfOrders = 0xFF;
inline constexpr std::uint8_t kHscJumpMark = 0x80;  ///< an order byte with it set is a jump

/// Whether the module's first `bytesRead` bytes (`head`, at least 1062 + 9 of them or the file's
/// all) cannot begin an HSC module, which has no mark of its own: too short for the instruments
/// and the order list, or a PRQ file, an AMD module (its tracker's marks at 1062) or a MIDI
/// file.
bool IsNoHscModule(std::span<const std::uint8_t> head, std::size_t bytesRead);

/// What the module players take for an HSC module, beyond its head: among the patterns its
/// order list names (the bytes below 0x80 before the first 0xFF), one at least starts inside the
/// file, and none of those holds a cell whose note byte is below 0x80 with an effect no HSC
/// player knows (0x07-0x0F, 0x70-0x9F; with a note byte of 0x80 or more the effect byte names
/// an instrument). A file of the head alone is taken whatever its order list holds; only whole
/// cells are looked at. Fed pattern by pattern as a reader reads them.
class HscModuleCheck {
 public:
  explicit HscModuleCheck(std::span<const std::uint8_t, 51> orderList);
  /// The highest pattern the order list names, or -1.
  int highestNamed() const { return highestNamed_; }
  /// Pattern p's bytes as the file holds them: `filled` of them (the rest past its end).
  /// Whether they hold a cell no HSC player knows.
  bool Refuses(int p, std::span<const std::uint8_t> bytes, std::size_t filled);
  /// Once every pattern the order list names that the file holds is looked at: whether no
  /// named pattern starts inside a file that goes on past its head.
  bool RefusesTheWhole() const { return anyPatternByte_ && !namedInside_; }

 private:
  std::array<bool, kHscJumpMark> named_{};
  int highestNamed_ = -1;
  bool anyPatternByte_ = false;
  bool namedInside_ = false;
};

/// Whether adconvh takes the file, as a whole, for an HSC module (IsNoHscModule and
/// HscModuleCheck).
bool PassesTheHscChecks(std::span<const std::uint8_t> file);

/// Whether the file's first bytes carry the AMD tracker's marks.
bool CarriesAnAmdMark(std::span<const std::uint8_t> head);

}  // namespace trackconv
