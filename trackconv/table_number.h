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

  /// The field's value; ends the run with "Overflow" or "Type mismatch".
  std::int16_t Finish() const;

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
    kDone,
  };

  void EndNumber(std::uint8_t byte);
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
};

/// The value of a whole field text.
std::int16_t ParseTableNumber(std::string_view text);

}  // namespace trackconv
