#include "trackconv/survey_words.h"

#include <gtest/gtest.h>

namespace trackconv {
namespace {

TEST(ChannelList, RunsOfThreeAsRangesAndDigitsWhereTheListIsTooWide) {
  const struct {
    std::uint16_t channels;  // bit c: channel c + 1
    const char* list;
  } cases[] = {
      {0b1, "1"},
      {0b11, "1,2"},   // two side by side: each
      {0b111, "1-3"},  // three: a range
      {0b110111000, "4-6,8,9"},
      {0b110110100, "3,5,6,8,9"},  // nine wide: fits
      {0b110110111, "1235689"},    // "1-3,5,6,8,9" is wider: the digits
      {0b111111111, "1-9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelList(c.channels), c.list) << c.channels;
}

}  // namespace
}  // namespace trackconv
