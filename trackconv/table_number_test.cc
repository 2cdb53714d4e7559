/*
 * Runs field texts through the table number parser and compares each result with a value written
 * beside it. Evaluate turns a parse into one int, folding a thrown FatalError into a marker, so
 * rows for good numbers and rows for refused ones share the same tables and the same loop. Moves
 * need a second result, so their test calls ParseTableEntry directly and uses Evaluate for the
 * refused rows.
 */
#include "trackconv/table_number.h"

#include <gtest/gtest.h>

#include "trackconv/fatal.h"

namespace trackconv {
namespace {

// Both markers lie outside the 16-bit range, so no parsed value can be mistaken for a refusal.
constexpr int kOverflowError = -100000;
constexpr int kMismatchError = -200000;

// The value of a field text, or one of the two error markers.
int Evaluate(const std::string& text) {
  try {
    return ParseTableNumber(text);
  } catch (const FatalError& error) {
    if (error.number == kOverflow) return kOverflowError;
    if (error.number == kTypeMismatch) return kMismatchError;
    // An unexpected error keeps its number in the result: error 5 would show as -300005 in the
    // failure message.
    return -300000 - error.number;
  }
}

struct NumberCase {
  std::string text;
  int expected;
};

const NumberCase kDecimalCases[] = {
    {"", 0},
    {"0", 0},
    {"5", 5},
    {"+5", 5},
    {"-5", -5},
    {"-", 0},
    {"+", 0},
    {".", 0},
    {"ABC", 0},
    {"12ABC", 12},
    {"\t\n 7", 7},
    {"1\t2", 12},
    {"1\n2\n3", 123},
    {"-\t5", -5},
    {"2.5", 2},
    {"3.5", 4},
    {"-2.5", -2},
    {"0.5", 0},
    {"1.5", 2},
    {"-0.5", 0},
    {"2.500001", 3},
    {"0.4999999", 0},
    {".5", 0},
    {".51", 1},
    {"1E2", 100},
    {"1D2", 100},
    {"1e2", 100},
    {"1d+2", 100},
    {"1E", 1},
    {"5E", 5},
    {"5E+", 5},
    {"1.5E1", 15},
    {"25E-1", 2},
    {"35E-1", 4},
    {"12345E-2", 123},
    {"1E-30", 0},
    {"32767", 32767},
    {"-32768", -32768},
    {"32768", kOverflowError},
    {"-32769", kOverflowError},
    {"32767.5", kOverflowError},
    {"32767.4", 32767},
    {"-32768.5", -32768},
    {"-32768.6", kOverflowError},
    {"1E5", kOverflowError},
    {"1.2.3", 1},
    {"5-", 5},
    {"00000000000000000000000012", 12},  // leading zeros are not significant
    {"0.000000000000000000000000000012E30", 12},
    // Digits past the eighteenth count as zeros.
    {"1000000000000000000001E-21", 1},
    {"1.00000000000000000009", 1},
    {"0.999999999999999999", 1},
    {"2.50000000000000001", 3},      // the 18th significant digit still counts
    {"1999999999999999999E-18", 2},  // the 19th digit is dropped, so 1.99999... rounds up
    {"12345678901234567895E-19", 1},
    {"1E99999999999999999999", kOverflowError},  // a 20-digit exponent
    {"1E-99999999999999999999", 0},
    {"0E99999999999999999999", 0},
    {"5!", 5},
    {"5#", 5},
    {"2.5!", 2},
    {"5#junk", 5},
};

// Without a mark, or with %, an unsigned value up to FFFF is a 16-bit pattern, so &HFFFF is -1;
// with & it is plain 65535 and overflows. Blanks and TABs end this form instead of being skipped,
// so "&H 1" has no digits and gives 0.
const NumberCase kRadixCases[] = {
    {"&H7F", 127},
    {"&h7f", 127},
    {"&HFFFF", -1},
    {"&H8000", -32768},
    {"&H7FFF", 32767},
    {"&17", 15},
    {"&O17", 15},
    {"&o17", 15},
    {"&H10000", kOverflowError},
    {"&H", 0},
    {"&8", 0},
    {"&H-", 0},
    {"&", 0},
    {"&H-5", -5},
    {"&H-8000", -32768},
    {"&H-8001", kOverflowError},
    {"&H+FFFF", -1},
    {"&O177777", -1},
    {"&H1G", 1},
    {"&H 1", 0},
    {"&H\t1", 0},
    {"&HFFFFFFFFFFFFFFFFFFFFFF", kOverflowError},
    {"&H7F&", 127},
    {"&HFFFF&", kOverflowError},
    {"&H80000000&", kMismatchError},
    {"&HFFFF%", -1},
    {"&H10000%", kMismatchError},
    {"&H%", kMismatchError},
    {"&H-8001%", kMismatchError},
    {"&H7F!", 127},
};

// A mark's own test comes before the 16-bit check: 40000& fits 32 bits and so overflows, but
// 2147483648& does not and is a mismatch. A leading & opens the octal form, hence 0, whereas in
// "-&" it is a mark without digits.
const NumberCase kTypeMarkCases[] = {
    {"5%", 5},
    {"-5%", -5},
    {"2.0%", 2},
    {"1E2%", 100},
    {"1.5E1%", 15},
    {"2.5%", kMismatchError},
    {"32767.5%", kMismatchError},
    {"32768%", kMismatchError},
    {"-32769%", kMismatchError},
    {"1E-2%", kMismatchError},
    {"%", kMismatchError},
    {"-%", kMismatchError},
    {".%", kMismatchError},
    {"1.00000000000000000001%", 1},
    {"5&", 5},
    {"40000&", kOverflowError},
    {"-40000&", kOverflowError},
    {"2147483647&", kOverflowError},
    {"2147483648&", kMismatchError},
    {"-2147483648&", kOverflowError},
    {"-2147483649&", kMismatchError},
    {"5000000000&", kMismatchError},
    {"99999999999999999999999&", kMismatchError},
    {"5.0&", kMismatchError},
    {"1E2&", kMismatchError},
    {"5E&", kMismatchError},
    {"&", 0},
    {"-&", kMismatchError},
    {"5%junk", 5},
    {"5\t%", 5},
};

void ExpectAll(const NumberCase* begin, const NumberCase* end) {
  for (const NumberCase* c = begin; c != end; ++c) {
    // The text is printed because the two compared values alone would not tell which row failed.
    EXPECT_EQ(Evaluate(c->text), c->expected) << '"' << c->text << '"';
  }
}

TEST(TableNumber, DecimalFormIsExact) {
  ExpectAll(std::begin(kDecimalCases), std::end(kDecimalCases));
}
TEST(TableNumber, HexadecimalAndOctalForms) {
  ExpectAll(std::begin(kRadixCases), std::end(kRadixCases));
}
TEST(TableNumber, TypeMarksJudgeTheNumberAsWritten) {
  ExpectAll(std::begin(kTypeMarkCases), std::end(kTypeMarkCases));
}

TEST(TableNumber, ASignAndDigitsRightAfterTheNumberMoveItsNotes) {
  const struct {
    const char* text;
    // Not compared in overflow rows, where no value comes back.
    int value;
    int move;  // kOverflowError: the field ends the run
  } cases[] = {
      {"33+12", 33, 12},
      {"0-12", 0, -12},
      {"48+19'strings", 48, 19},
      {"33+0012", 33, 12},
      {"33+48", 33, 48},
      {"33-48", 33, -48},
      {"33+49", 0, kOverflowError},
      {"33-100000", 0, kOverflowError},
      {"-5+3", -5, 3},
      {"5.+1", 5, 1},      // right after the point
      {"2E3+1", 2000, 1},  // after the exponent's digit
      {"1E+-2", 1, -2},    // after the exponent's sign
      {"1E\t+2", 100, 0},  // a TAB is skipped in the exponent: its sign
      {"7%+3", 7, 3},      // after the type mark
      {"&H21-5", 33, -5},
      {"33\t+12", 33, 0},  // a TAB or LF after the number is not skipped for a move
      {"33\n+12", 33, 0},
      {"33'+12", 33, 0},
      {"+12", 12, 0},  // a number's own sign
      {"+", 0, 0},     // no digit: nothing to move
      {"33+", 33, 0},
      {"33+x", 33, 0},
      {"33+12+5", 33, 12},  // the rest of the field is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.move == kOverflowError) {
      EXPECT_EQ(Evaluate(c.text), kOverflowError);
      // Parsing the text again below would throw out of the test and skip the remaining rows.
      continue;
    }
    const TableEntry entry = ParseTableEntry(c.text);
    EXPECT_EQ(entry.value, c.value);
    EXPECT_EQ(entry.move, c.move);
  }
}

TEST(TableNumber, DigitRunsOfAnyLengthAreSafe) {
  EXPECT_EQ(Evaluate(std::string(100000, '9')), kOverflowError);
  EXPECT_EQ(Evaluate("0." + std::string(100000, '0') + "1"), 0);
  EXPECT_EQ(Evaluate(std::string(100000, '0') + "7"), 7);
  // The mantissa keeps 18 digits, 10^17, and the 99983 dropped zeros raise the scale; the exponent
  // brings that to -17, leaving exactly 1.
  EXPECT_EQ(Evaluate("1" + std::string(100000, '0') + "E-100000"), 1);
  // Accumulation stops once the value reaches 2^40, so it cannot wrap round into the 16-bit
  // pattern range.
  EXPECT_EQ(Evaluate("&H" + std::string(100000, 'F')), kOverflowError);
}

}  // namespace
}  // namespace trackconv
