#include "trackconv/table_number.h"

#include <limits>

#include "trackconv/fatal.h"

namespace trackconv {
namespace {

using namespace table_number_detail;

// Far beyond any value that fits, and far from the limits of the types that hold them.
constexpr std::uint64_t kValueCeiling = std::uint64_t{1} << 40;

// These bytes may stand between digits: 1, tab, 2 reads as 12. A blank is skipped only before the
// number; later it ends it.
bool IsSkippedInDecimal(std::uint8_t byte) { return byte == '\t' || byte == '\n'; }
bool IsExponentLetter(std::uint8_t byte) {
  return byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd';
}
bool IsTypeMark(std::uint8_t byte) {
  return byte == '%' || byte == '&' || byte == '!' || byte == '#';
}

// A sign byte sets `negative` and is taken; any other byte is not.
bool TakeSign(std::uint8_t byte, bool& negative) {
  if (byte != '+' && byte != '-') return false;
  negative = byte == '-';
  return true;
}

int RadixDigit(std::uint8_t byte, int radix) {
  // 99 is above both radixes, so a byte that is no digit gives -1, as does 8 in octal.
  int digit = 99;
  if (byte >= '0' && byte <= '9') digit = byte - '0';
  if (byte >= 'A' && byte <= 'F') digit = byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') digit = byte - 'a' + 10;
  return digit < radix ? digit : -1;
}

bool FitsInt16(std::int64_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

bool FitsInt32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

// Callers keep the exponent at 18 or less; 10^18 fits in 64 bits, and 10^20 would not.
std::uint64_t PowerOfTen(int exponent) {
  std::uint64_t power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

// mantissa x 10^exponent brought to the nearest whole number, ties to even; saturates at
// kValueCeiling.
std::uint64_t RoundedMagnitude(std::uint64_t mantissa, std::int64_t exponent) {
  if (mantissa == 0) return 0;
  if (exponent >= 0) {
    std::uint64_t value = mantissa;
    for (std::int64_t i = 0; i < exponent; ++i) {
      // Testing before multiplying keeps the product far from overflow. It also ends the loop
      // after at most 13 steps, however large the exponent.
      if (value >= kValueCeiling) return kValueCeiling;
      value *= 10;
    }
    return value < kValueCeiling ? value : kValueCeiling;
  }
  // mantissa < 10^18 is less than half of 10^19 and beyond: such a number rounds to 0.
  if (exponent < -kSignificantDigits) return 0;
  const std::uint64_t divisor = PowerOfTen(static_cast<int>(-exponent));
  const std::uint64_t quotient = mantissa / divisor;
  // The remainder is below 10^18, so doubling it fits. 25 x 10^-1 leaves 5, a tie, and stays at
  // the even 2; 35 x 10^-1 goes from 3 to 4.
  const std::uint64_t twiceRemainder = 2 * (mantissa % divisor);
  if (twiceRemainder > divisor || (twiceRemainder == divisor && quotient % 2 == 1)) {
    return quotient + 1;
  }
  return quotient;
}

bool IsWholeNumber(std::uint64_t mantissa, std::int64_t exponent) {
  if (mantissa == 0 || exponent >= 0) return true;
  // A nonzero mantissa below 10^18 cannot be a multiple of 10^19 or more.
  if (exponent < -kSignificantDigits) return false;
  return mantissa % PowerOfTen(static_cast<int>(-exponent)) == 0;
}

}  // namespace

void TableNumberParser::FeedSlow(std::uint8_t byte) {
  switch (phase_) {
    case Phase::kLeading:
      if (byte == ' ' || IsSkippedInDecimal(byte)) return;
      if (byte == '&') {
        radixForm_ = true;
        phase_ = Phase::kAfterAmpersand;
        return;
      }
      phase_ = Phase::kDecimalSign;
      return FeedSlow(byte);

    case Phase::kAfterAmpersand:
      phase_ = Phase::kRadixSign;
      if (byte == 'H' || byte == 'h') {
        radix_ = 16;
        return;
      }
      if (byte == 'O' || byte == 'o') return;
      return FeedSlow(byte);  // an ampersand alone also means octal

    case Phase::kRadixSign:
      phase_ = Phase::kRadixDigits;
      if (TakeSign(byte, negative_)) return;
      return FeedSlow(byte);

    case Phase::kRadixDigits: {
      const int digit = RadixDigit(byte, radix_);
      if (digit < 0) return EndNumber(byte);
      sawDigit_ = true;
      if (radixValue_ < kValueCeiling) {
        radixValue_ =
            radixValue_ * static_cast<std::uint64_t>(radix_) + static_cast<std::uint64_t>(digit);
      }
      return;
    }

    case Phase::kDecimalSign:
      phase_ = Phase::kIntegerDigits;
      if (TakeSign(byte, negative_)) return;
      return FeedSlow(byte);

    case Phase::kIntegerDigits:
    case Phase::kFractionDigits:
      if (IsDecimalDigit(byte))
        return AddMantissaDigit(byte - '0', phase_ == Phase::kFractionDigits);
      if (IsSkippedInDecimal(byte)) {
        lastSkipped_ = true;
        return;
      }
      if (byte == '.' && phase_ == Phase::kIntegerDigits) {
        lastSkipped_ = false;
        sawPoint_ = true;
        phase_ = Phase::kFractionDigits;
        return;
      }
      if (IsExponentLetter(byte) && sawDigit_) {
        lastSkipped_ = false;
        sawExponent_ = true;
        phase_ = Phase::kExponentSign;
        return;
      }
      return EndNumber(byte);

    case Phase::kExponentSign:
      if (IsSkippedInDecimal(byte)) {
        lastSkipped_ = true;
        return;
      }
      phase_ = Phase::kExponentDigits;
      if (TakeSign(byte, exponentNegative_)) {
        lastSkipped_ = false;
        return;
      }
      return FeedSlow(byte);

    case Phase::kExponentDigits:
      if (IsDecimalDigit(byte)) {
        lastSkipped_ = false;
        exponent_ = ClampScale(exponent_ * 10 + (byte - '0'));
        return;
      }
      if (IsSkippedInDecimal(byte)) {
        lastSkipped_ = true;
        return;
      }
      return EndNumber(byte);

    case Phase::kAfterMark:
      phase_ = Phase::kDone;
      if (StartsAMove(byte)) phase_ = Phase::kMoveFirstDigit;
      return;

    case Phase::kMoveFirstDigit:
    case Phase::kMoveDigits:
      if (!IsDecimalDigit(byte)) {
        // A sign without digits moves nothing: "33+" and "33+x" are 33.
        if (phase_ == Phase::kMoveFirstDigit) moveNegative_ = false;
        phase_ = Phase::kDone;
        return;
      }
      phase_ = Phase::kMoveDigits;
      if (move_ <= kMostMoveSemitones) move_ = move_ * 10 + (byte - '0');
      return;

    case Phase::kDone:
      return;  // the rest of the field is ignored
  }
}

bool TableNumberParser::StartsAMove(std::uint8_t byte) {
  if ((byte != '+' && byte != '-') || !sawDigit_ || lastSkipped_) return false;
  moveNegative_ = byte == '-';
  return true;
}

void TableNumberParser::EndNumber(std::uint8_t byte) {
  // Right after the number's last byte, or its type mark, a sign and digits move its notes.
  phase_ = Phase::kDone;
  if (IsTypeMark(byte)) {
    mark_ = byte;
    phase_ = Phase::kAfterMark;
  } else if (StartsAMove(byte)) {
    phase_ = Phase::kMoveFirstDigit;
  }
}

std::int16_t TableNumberParser::Finish() const {
  const std::int16_t value = radixForm_ ? FinishRadix() : FinishDecimal();
  // A move too far either way is refused as a number too large is, in field order.
  if (phase_ == Phase::kMoveDigits && move_ > kMostMoveSemitones) RaiseFatalError(kOverflow);
  return value;
}

std::int16_t TableNumberParser::FinishRadix() const {
  const auto magnitude = static_cast<std::int64_t>(radixValue_);
  const std::int64_t plain = negative_ ? -magnitude : magnitude;
  if (mark_ == '&') {
    // Taken at its plain value, never as a 16-bit pattern.
    if (!sawDigit_ || !FitsInt32(plain)) RaiseFatalError(kTypeMismatch);
    // &HFFFF& is 65535 here and overflows, while &HFFFF without the mark is -1.
    if (!FitsInt16(plain)) RaiseFatalError(kOverflow);
    return static_cast<std::int16_t>(plain);
  }
  // 0 to FFFF without a minus sign is a 16-bit two's-complement pattern.
  const std::int64_t value =
      (!negative_ && radixValue_ <= 0xFFFF)
          ? static_cast<std::int16_t>(static_cast<std::uint16_t>(radixValue_))
          : plain;
  // This check comes before the general one, so &H10000% is a type mismatch and &H10000 an
  // overflow.
  if (mark_ == '%' && (!sawDigit_ || !FitsInt16(value))) RaiseFatalError(kTypeMismatch);
  if (!FitsInt16(value)) RaiseFatalError(kOverflow);
  return static_cast<std::int16_t>(value);
}

std::int16_t TableNumberParser::FinishDecimal() const {
  // The common case: a plain whole number without a mark.
  if (!sawPoint_ && !sawExponent_ && mark_ == 0 && scale_ == 0 && mantissa_ <= 32767) {
    // -32768 misses this shortcut, since its mantissa is 32768, and is accepted by the general
    // path below.
    return static_cast<std::int16_t>(negative_ ? -static_cast<int>(mantissa_)
                                               : static_cast<int>(mantissa_));
  }
  // 1.25E1 arrives as mantissa 125, scale -2 and exponent 1, so 125 x 10^-1, which rounds to 12.
  const std::int64_t exponent = ClampScale(scale_ + (exponentNegative_ ? -exponent_ : exponent_));
  const auto magnitude = static_cast<std::int64_t>(RoundedMagnitude(mantissa_, exponent));
  const std::int64_t value = negative_ ? -magnitude : magnitude;
  // The marks judge the number as written, before it is rounded or range-checked.
  if (mark_ == '%' && (!sawDigit_ || !IsWholeNumber(mantissa_, exponent) || !FitsInt16(value))) {
    // 2.5% fails although it would round to 2, and 5.0% passes because 50 x 10^-1 is whole.
    RaiseFatalError(kTypeMismatch);
  }
  // Here a point or exponent is refused even if the value is whole, so 5.0& fails. 40000& passes
  // this check and overflows below.
  if (mark_ == '&' && (!sawDigit_ || sawPoint_ || sawExponent_ || !FitsInt32(value))) {
    RaiseFatalError(kTypeMismatch);
  }
  if (!FitsInt16(value)) RaiseFatalError(kOverflow);
  return static_cast<std::int16_t>(value);
}

std::int16_t ParseTableNumber(std::string_view text) { return ParseTableEntry(text).value; }

TableEntry ParseTableEntry(std::string_view text) {
  TableNumberParser parser;
  for (const char c : text) parser.Feed(static_cast<std::uint8_t>(c));
  const std::int16_t value = parser.Finish();
  return {value, parser.Move()};
}

}  // namespace trackconv
