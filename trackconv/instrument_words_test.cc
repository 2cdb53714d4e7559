#include "trackconv/instrument_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/test_support.h"

namespace trackconv {
namespace {

TEST(InstrumentWords, ANameSuggestsTheProgramOfItsWord) {
  const struct {
    const char* name;
    std::optional<int> program;
  } cases[] = {
      {"Grand Piano", 0},
      {"e.piano", 4},
      {"Strings 2", 48},
      {"STRING", 48},
      {"slow.violin", 40},
      {"fat bass", 33},
      {"bassoon", 70},  // not a bass
      {"contrabass", 43},
      {"synth bass", 38},
      {"church organ", 19},
      {"organ", 16},
      {"Flute", 73},
      {"pan flute", 75},
      {"lead", 80},
      {"warm pad", 88},
      {"sax solo", 65},
      {"bells", 14},
      {"BASS", 33},  // capitals
      {"PIANO", 0},
      // A word inside a longer one, the longest held winning.
      {"Pipeorgan", 16},
      {"reebass1.ins", 33},
      {"Padlead", 80},
      {"Strings", 48},
      {"synth", 80},
      {"synthbass", 38},
      // Drums: a percussion entry, 128 + the General MIDI key, and no bass.
      {"bass drum", 128 + 36},
      {"BassDrum", 128 + 36},
      {"kick", 128 + 36},
      {"Kickdrum", 128 + 36},
      {"snare 1", 128 + 38},
      {"Snaredrum", 128 + 38},
      {"clap", 128 + 39},
      {"hi-hat", 128 + 42},
      {"HiHat closed", 128 + 42},
      {"open hihat", 128 + 46},
      {"floor tom", 128 + 45},
      {"low tom", 128 + 45},
      {"toms", 128 + 47},
      {"high tom", 128 + 50},
      {"crash cymbal", 128 + 49},
      {"ride", 128 + 51},
      {"cowbell", 128 + 56},
      {"rim shot", 128 + 37},
      // Short drum words only as a word or at its start.
      {"bottom", std::nullopt},
      {"Custom", std::nullopt},
      {"brimstone", std::nullopt},
      {"pride", std::nullopt},
      {"drum", std::nullopt},  // which drum, it does not say
      {"if.you.use.this.amd", std::nullopt},
      {"unnamed", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SuggestedProgram(c.name), c.program) << c.name;
}

TEST(InstrumentWords, TheManualPagePrintsTheWholeTable) {
  const std::string page = testing_support::ReadBytes(testing_support::DocsPath() + "/adconv.5");
  for (const InstrumentWord& entry : InstrumentWords()) {
    const std::string program =
        entry.program < 0 ? std::string("drum") : std::to_string(entry.program);
    // Each row of the page's table: the word or words, a tab, the program.
    EXPECT_NE(page.find(std::string(entry.words) + "\t" + program + "\n"), std::string::npos)
        << entry.words;
  }
}

}  // namespace
}  // namespace trackconv
