#pragma once
// The number rules of the instrument table: decimal numbers computed exactly (no floating
// point), &H hexadecimal and &O octal forms with their 16-bit pattern rule, and type marks.

#include <cstdint>
#include <string_view>

namespace trackconv {

/// Takes one field's text byte by byte, keeping only what its value needs, so a field of any
/// length costs constant memory.
class TableNumberParser {
 public:
  void Feed(std::uint8_t byte);

  /// The field's value; ends the run with "Overflow" or "Type mismatch", also for a move of
  /// more than kMostMoveSemitones.
  std::int16_t Finish() const;
  /// The move in semitones written right after the number ("33+12", "0-12"), 0 for none.
  int Move() const { return moveNegative_ ? -move_ : move_; }

 private:
  enum class Phase {
    kLeading,
    kAfterAmpersand,
    kRadixSign,
    kRadixDigits,
    kDecimalSign,
    kIntegerDigits,
    kFractionDigits,
    kExponentSign,
    kExponentDigits,
    kAfterMark,
    kMoveFirstDigit,
    kMoveDigits,
    kDone,
  };

  void FeedSlow(std::uint8_t byte);
  void EndNumber(std::uint8_t byte);
  bool StartsAMove(std::uint8_t byte);
  void AddMantissaDigit(int digit, bool inFraction);
  std::int16_t FinishRadix() const;
  std::int16_t FinishDecimal() const;

  Phase phase_ = Phase::kLeading;
  bool negative_ = false;
  bool sawDigit_ = false;
  std::uint8_t mark_ = 0;  // %, &, ! or #, or 0 for none

  // &H / &O form: the value, saturated well above anything that fits.
  bool radixForm_ = false;
  int radix_ = 8;
  std::uint64_t radixValue_ = 0;

  // Decimal form: value = mantissa x 10^(scale +/- exponent), mantissa of at most 18 digits.
  std::uint64_t mantissa_ = 0;
  int significantDigits_ = 0;
  std::int64_t scale_ = 0;
  bool sawPoint_ = false;
  bool sawExponent_ = false;
  bool exponentNegative_ = false;
  std::int64_t exponent_ = 0;
  // Whether the byte before was a TAB or LF the number skipped: a move follows the number's last
  // byte directly.
  bool lastSkipped_ = false;
  // The move, saturated well above the largest allowed.
  bool moveNegative_ = false;
  int move_ = 0;
};

/// The most a table entry may move its notes, either way: four octaves.
inline constexpr int kMostMoveSemitones = 48;

namespace table_number_detail {

// Far beyond any scale that matters, and far from the limits of int64.
inline constexpr std::int64_t kScaleCeiling = std::int64_t{1} << 40;
/// Digits past this many count as zeros.
inline constexpr int kSignificantDigits = 18;

inline bool IsDecimalDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }
inline std::int64_t ClampScale(std::int64_t value) {
  if (value > kScaleCeiling) return kScaleCeiling;
  if (value < -kScaleCeiling) return -kScaleCeiling;
  return value;
}

}  // namespace table_number_detail

// Called for every digit of a table, so it lives here where the loader can inline it.
inline void TableNumberParser::AddMantissaDigit(int digit, bool inFraction) {
  using table_number_detail::ClampScale;
  sawDigit_ = true;
  lastSkipped_ = false;
  if (significantDigits_ == 0 && digit == 0) {
    if (inFraction) scale_ = ClampScale(scale_ - 1);
    return;
  }
  if (significantDigits_ < table_number_detail::kSignificantDigits) {
    mantissa_ = mantissa_ * 10 + static_cast<std::uint64_t>(digit);
    ++significantDigits_;
    if (inFraction) scale_ = ClampScale(scale_ - 1);
  } else if (!inFraction) {
    scale_ = ClampScale(scale_ + 1);  // digits past the eighteenth count as zeros
  }
}

// Called for every byte of a table: the common case stays inline, the rest is out of line.
inline void TableNumberParser::Feed(std::uint8_t byte) {
  // Most bytes of a table are digits of a plain decimal number.
  if (table_number_detail::IsDecimalDigit(byte) &&
      (phase_ == Phase::kIntegerDigits || phase_ == Phase::kLeading)) {
    phase_ = Phase::kIntegerDigits;
    return AddMantissaDigit(byte - '0', false);
  }
  FeedSlow(byte);
}

/// The value of a whole field text.
std::int16_t ParseTableNumber(std::string_view text);

/// A whole field text's value and the move written after its number.
struct TableEntry {
  std::int16_t value = 0;
  int move = 0;
};
TableEntry ParseTableEntry(std::string_view text);

}  // namespace trackconv
