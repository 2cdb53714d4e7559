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
      {"bass drum", std::nullopt},  // drums suggest nothing, and are no bass
      {"BassDrum", std::nullopt},
      {"kick", std::nullopt},
      {"snare 1", std::nullopt},
      {"hi-hat", std::nullopt},
      {"hihat open", std::nullopt},
      {"clap", std::nullopt},
      {"toms", std::nullopt},
      {"crash cymbal", std::nullopt},
      {"bottom", std::nullopt},  // "tom" only as a word
      {"if.you.use.this.amd", std::nullopt},
      {"unnamed", std::nullopt},
      {"", std::nullopt},
      {"padding", std::nullopt},  // a word, not a part of one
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
