/*
 * Runs one table of song names through all three naming functions, so each spelling of an
 * extension is checked against every kind of file made from it.
 */
#include "trackconv/song_names.h"

#include <gtest/gtest.h>

namespace trackconv {
namespace {

TEST(SongNames, ThePrqMidiAndTabFilesBesideASong) {
  const struct {
    const char* song;
    const char* prq;
    const char* mid;
    // Upper case even for a lower-case song: TableNameFor has one form, while the other two follow
    // the extension's letters.
    const char* tab;
  } cases[] = {
      {"song one.amd", "song one.prq", "song one.mid", "song one.TAB"},
      {"TWO.AMD", "TWO.PRQ", "TWO.MID", "TWO.TAB"},
      {"Three.Amd", "Three.PRQ", "Three.MID", "Three.TAB"},
      {"four", "four.prq", "four.mid", "four.TAB"},  // no extension: one is added
      {"five.", "five.prq", "five.mid", "five.TAB"},
      {"dir.v2/six", "dir.v2/six.prq", "dir.v2/six.mid",
       "dir.v2/six.TAB"},  // the dot of a directory is none
      {"dir\\seven.hsc", "dir\\seven.prq", "dir\\seven.mid", "dir\\seven.TAB"},
      {"a.b.amd", "a.b.prq", "a.b.mid", "a.b.TAB"},
  };
  for (const auto& c : cases) {
    // A failed EXPECT_EQ lets the loop go on, so the song's name is streamed to tell which case
    // failed.
    EXPECT_EQ(PrqNameFor(c.song), c.prq) << c.song;
    EXPECT_EQ(MidiNameFor(c.song), c.mid) << c.song;
    EXPECT_EQ(TableNameFor(c.song), c.tab) << c.song;
  }
}

}  // namespace
}  // namespace trackconv
