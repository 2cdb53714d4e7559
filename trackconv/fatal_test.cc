/*
 * Checks the message lookup, the exact shape of a report, and that failures raised from different
 * lines can be told apart by their offsets.
 */
#include "trackconv/fatal.h"

#include <gtest/gtest.h>

#include <regex>

namespace trackconv {
namespace {

struct MessageCase {
  // An int, so that a failing case prints its number; a std::uint8_t would be streamed as a
  // character.
  int number;
  const char* message;
};

const MessageCase kMessageCases[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {13, "Type mismatch"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
    {0, "Unprintable error"},
    {1, "Unprintable error"},
    {200, "Unprintable error"},
};

TEST(FatalReport, EveryNumberPrintsItsMessage) {
  for (const MessageCase& c : kMessageCases) {
    EXPECT_EQ(MessageFor(static_cast<std::uint8_t>(c.number)), c.message) << c.number;
  }
}

TEST(FatalReport, HasTheFixedForm) {
  // A site set by hand keeps the expected text free of step and line numbers. The seven-letter
  // name gets one padding blank, hence two before "at".
  const FatalError error{kIllegalFunctionCall, CallSite{0x1A2B, 0x00FE}};
  EXPECT_EQ(FormatFatalReport(error, "ADCONVA").view(),
            "\r\nIllegal function call in module ADCONVA  at address 1A2B:00FE\r\n");
}

FatalError CaughtFrom(void (*raise)()) {
  try {
    raise();
  } catch (const FatalError& error) {
    return error;
  }
  // Reached only if nothing was thrown; 0 is no ErrorNumber, so a comparison with the expected
  // number fails.
  return FatalError{0, {}};
}

TEST(FatalReport, CallSitesPrintDifferentAddresses) {
  // The two raises must stay on separate lines: the default argument takes the line of each call,
  // and only that makes the offsets differ.
  const FatalError first = CaughtFrom([] { RaiseFatalError(kOverflow); });
  const FatalError second = CaughtFrom([] { RaiseFatalError(kOverflow); });
  EXPECT_EQ(first.number, kOverflow);
  EXPECT_NE(first.site.offset, second.site.offset);
  // Equal because no EnterStep call comes between the two raises on this thread.
  EXPECT_EQ(first.site.segment, second.site.segment);  // the same file
  const std::string report(FormatFatalReport(first, "ADCONVH").view());
  EXPECT_TRUE(std::regex_search(report, std::regex(" at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$")));
}

}  // namespace
}  // namespace trackconv
