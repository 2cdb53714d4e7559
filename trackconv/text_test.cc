#include "trackconv/text.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownFileName, ControlBytesAndBrokenUtf8AreDots) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"song.amd", "song.amd"},
      {"\xC3\xA9t\xC3\xA9.amd", "\xC3\xA9t\xC3\xA9.amd"},  // été: printable UTF-8 stays
      {"\xE2\x99\xAA \xF0\x9F\x8E\xB5", "\xE2\x99\xAA \xF0\x9F\x8E\xB5"},  // three and four bytes
      {"a\x1B[2Jb", "a.[2Jb"},                                             // ESC
      {"a\x7F"
       "b",
       "a.b"},  // DEL
      {"a\xC2\x9B"
       "2J",
       "a..2J"},                     // U+009B, the C1 CSI
      {"a\xC2\x80z", "a..z"},        // U+0080
      {"a\xC2\xA0z", "a\xC2\xA0z"},  // U+00A0 is printable
      {"a\x9B"
       "2J",
       "a.2J"},                      // a lone 9B
      {"\xC3", "."},                 // cut short
      {"\xC0\xAF", ".."},            // overlong
      {"\xED\xA0\x80", "..."},       // a surrogate
      {"\xF4\x90\x80\x80", "...."},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(trackconv::ShownFileName(c.name), c.shown) << c.name;
}

}  // namespace
