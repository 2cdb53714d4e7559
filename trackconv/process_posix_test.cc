#include <gtest/gtest.h>

#include "trackconv/process.h"

namespace trackconv {
namespace {

TEST(CommandTail, JoinsTheWordsWithOneBlank) {
  char program[] = "adconva", a[] = "a", empty[] = "", b[] = "b c";
  char* argv[] = {program, a, empty, b, nullptr};
  EXPECT_EQ(ProcessCommandTail(4, argv), "a  b c");
  EXPECT_EQ(ProcessCommandTail(1, argv), "");
}

}  // namespace
}  // namespace trackconv
