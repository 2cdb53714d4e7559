/*
 * Checks the tail's preparation and its split into file names against tables of inputs and
 * expected results. The split cases pass their text directly, without preparing it first, and
 * cover repeated blanks, a tab inside a name and missing names.
 */
#include "trackconv/command_tail.h"

#include <gtest/gtest.h>

#include "trackconv/fatal.h"

namespace trackconv {
namespace {

TEST(CommandTail, IsPreparedBeforeAnythingLooksAtIt) {
  const struct {
    // A std::string, so that the case built with an explicit length of 5 keeps its NUL and the
    // bytes after it.
    std::string raw;
    std::string prepared;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  song.amd out.prq t.tab", "SONG.AMD OUT.PRQ T.TAB"},
      {"\tA", "\tA"},                    // only blanks are removed at the start
      {"a b  ", "A B  "},                // blanks at the end stay
      {"ab\rcd", "AB"},                  // ends before a CR
      {std::string("ab\0cd", 5), "AB"},  // or a NUL
      {"\xe4\xf6 z{}", "\xe4\xf6 Z{}"},  // only a-z change
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareCommandTail(c.raw), c.prepared) << c.raw;
}

TEST(SplitArguments, YieldsSourceOutputAndTable) {
  const struct {
    std::string tail;
    FileNames names;
  } cases[] = {
      {"SONG.AMD SONG.PRQ SONG.TAB", {"SONG.AMD", "SONG.PRQ", "SONG.TAB"}},
      {"A.AMD LONGNAME.PRQ T.TAB", {"A.AMD", "LONGNAME.PRQ", "T.TAB"}},
      {"A  B   C  ", {"A", "B", "C"}},
      {"A B", {"A", "B", ""}},
      {"A B C D", {"A", "B", "C D"}},
      {"A B   C  D  ", {"A", "B", "C  D"}},
      {"A\tB C", {"A\tB", "C", ""}},
      {"A ", {"A", "", ""}},
      {"A    ", {"A", "", ""}},
  };
  for (const auto& c : cases) {
    const FileNames names = SplitArguments(c.tail);
    EXPECT_EQ(names.source, c.names.source) << c.tail;
    EXPECT_EQ(names.output, c.names.output) << c.tail;
    EXPECT_EQ(names.table, c.names.table) << c.tail;
  }
}

TEST(SplitArguments, ATailWithoutABlankIsAnIllegalFunctionCall) {
  try {
    SplitArguments("A");
    FAIL() << "no error";
  } catch (const FatalError& error) {
    // The number is compared too, since catching the type alone would accept a different fatal
    // error.
    EXPECT_EQ(error.number, kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace trackconv
